/*
 * Checks the logo, platform picture, SVG colouring and refresh button by their visible results:
 * asset names, sizes, pixels and angles. The logo lookup takes its loader as a callback, so a
 * lambda can stand in for the asset store and note what was asked. The refresh test swaps Qt's
 * animation clock for one stepped by hand, and its checks build on each other, since each step
 * starts from the turn count and angle the step before left.
 */
#include "async_test_helper.h"
#include "fake_core.h"

#include "common/svg_color.h"
#include "models/my_theme.h"
#include "widgets/logo_view.h"
#include "widgets/platform_image.h"
#include "widgets/refresh_widget.h"

#include <QAnimationDriver>
#include <QLabel>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using testing_support::await;
using testing_support::drainEvents;
using testing_support::runUntil;

TEST(Logo, FallbackChainPerBrightness)
{
    QStringList asked;
    // Builds a loader that knows just the given assets. The lists are captured by value because
    // the loader outlives this call's parameters, while `asked` is shared and keeps growing, so it
    // is compared straight after the first lookup.
    const auto only = [&](QStringList present, QString broken = {}) {
        return [&asked, present, broken](const QString& asset) {
            asked.append(asset);
            if (asset == broken)
                return AssetLoad::failed;
            return present.contains(asset) ? AssetLoad::loaded : AssetLoad::missing;
        };
    };
    EXPECT_EQ(resolveLogo(true, only({"assets/logo.png"})).path, QString("assets/logo.png"));
    EXPECT_EQ(asked, (QStringList{"assets/logo_dark.png", "assets/logo.png"}));
    EXPECT_EQ(resolveLogo(false, only({"assets/logo_light.png", "assets/logo.png"})).path,
              QString("assets/logo_light.png"));
    EXPECT_FALSE(resolveLogo(false, only({})).path);
    // Any other failure ends the search.
    const LogoResolution broken = resolveLogo(true, only({"assets/logo.png"}, "assets/logo_dark.png"));
    EXPECT_FALSE(broken.path);
    EXPECT_FALSE(broken.error.isEmpty());

    // The program's own assets: a dark logo exists, a light one does not.
    auto state = std::make_shared<FakeCoreState>();
    FakeCore core(state);
    state->localOptions["theme"] = "light";
    MyTheme theme(core, false, [] { return false; });
    LogoView view(theme);
    EXPECT_EQ(view.shownAsset(), QString("assets/logo.png"));
    EXPECT_LE(view.pixmap().width(), LogoView::kMaxWidth);
    EXPECT_LE(view.pixmap().height(), LogoView::kMaxHeight);
    await(theme.changeDarkMode(ThemeMode::dark));
    EXPECT_EQ(view.shownAsset(), QString("assets/logo_dark.png"));
}

TEST(PlatformImage, NamesThePictureByPlatform)
{
    struct Row {
        const char* platform;
        const char* asset;
    };
    // iOS gets the Windows picture. An empty name yields no asset, yet still a widget of the
    // requested size.
    for (const Row& row : {Row{"Mac OS", "assets/mac.svg"}, Row{"Linux", "assets/linux.svg"},
                           Row{"Android", "assets/android.svg"}, Row{"Windows", "assets/win.svg"},
                           Row{"iOS", "assets/win.svg"}, Row{"", ""}}) {
        SCOPED_TRACE(row.platform);
        EXPECT_EQ(platformImageAsset(row.platform), row.asset);
        std::unique_ptr<QWidget> view(getPlatformImage(row.platform, 24));
        EXPECT_EQ(view->size(), QSize(24, 24));
    }
}

TEST(SvgColour, FilterPaintsOpaquePixelsInTheColour)
{
    EXPECT_FALSE(svgColor(std::nullopt));
    const auto filter = svgColor(QColor(Qt::red));
    ASSERT_TRUE(filter);
    QPixmap pixmap(4, 4);
    pixmap.fill(Qt::transparent);
    {
        // The painter must end before the filter changes the pixmap, hence the inner scope. It
        // fills columns 0 and 1 of 4, so (0, 0) is opaque and (3, 0) stays transparent.
        QPainter painter(&pixmap);
        painter.fillRect(0, 0, 2, 4, Qt::blue);
    }
    filter->apply(pixmap);
    const QImage image = pixmap.toImage();
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(3, 0).alpha(), 0);
}

// Drives every Qt animation by hand while it exists: no wall clock.
class HandAnimationDriver final : public QAnimationDriver {
public:
    HandAnimationDriver() { install(); }
    ~HandAnimationDriver() override { uninstall(); }

    // Advances the animations by `span`, in steps of 10 ms with the event loop run between them.
    void run(int spanMs)
    {
        // Rounds the span up to whole steps: 25 ms runs three steps, 30 ms. Events are drained
        // before each step so that work queued by the last one is done when time moves on.
        for (int done = 0; done < spanMs; done += kStepMs) {
            drainEvents();
            m_elapsed += kStepMs;
            advance();
        }
        drainEvents();
    }
    qint64 elapsed() const override { return m_elapsed; }

protected:
    void start() override
    {
        m_elapsed = 0; // the animation timer counts from the driver's start
        QAnimationDriver::start();
    }

private:
    static constexpr int kStepMs = 10;
    qint64 m_elapsed = 0;
};

TEST(RefreshButton, TurnsWhileSpinningAndOnEveryClick)
{
    HandAnimationDriver animations;
    Observable<bool> spinning{false};
    int pressed = 0;
    QPixmap icon(16, 16);
    icon.fill(Qt::black);
    RefreshWidget button([&] { ++pressed; }, icon, spinning);
    button.resize(24, 24);
    constexpr int turn = RefreshWidget::kTurnMs;
    // A click turns the icon once.
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(button.turns(), 1);
    animations.run(turn / 2);
    EXPECT_GT(button.angle(), 0);
    EXPECT_LT(button.angle(), 360);

    // While spinning, each turn that ends starts the next, and a click adds one.
    spinning.set(true);
    EXPECT_EQ(button.turns(), 2);
    // One and a quarter turns raise the count by just one. The extra quarter keeps the checks away
    // from the boundary between two turns.
    animations.run(turn + turn / 4);
    EXPECT_EQ(button.turns(), 3);
    animations.run(turn);
    EXPECT_EQ(button.turns(), 4);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(pressed, 2);
    EXPECT_EQ(button.turns(), 5);

    // Once it stops, the turn running then ends and no other follows.
    spinning.set(false);
    // The fifth turn began at the click, so this span outlasts it. Angles add up over the turns
    // and do not wrap, so the icon rests at 1800 degrees.
    animations.run(turn + turn / 4);
    EXPECT_EQ(button.angle(), 5 * 360);
    animations.run(3 * turn);
    EXPECT_EQ(button.turns(), 5);
    EXPECT_EQ(button.angle(), 5 * 360);
}

} // namespace
