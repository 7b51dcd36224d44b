// Where the peer's screen is shown: view style and scale, offsets, scroll fractions, following the
// mouse, and edge scrolling against a scripted main window.
#include "session_fixture.h"
#include "session_window_services.h"

#include "models/canvas_model.h"
#include "models/shared_state.h"
#include "models/view_style.h"

#include <QPointer>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>

using testing_support::await;
using testing_support::runUntil;

namespace {

constexpr double kTabBar = 28; // the window's tab bar above the view

// A scroll view reduced to three numbers that tests read and write directly. jumpTo stores
// whatever it is given, so when a position stops at a limit, the clamping was done by the caller.
class FakeScrollView final : public ScrollController::Client {
public:
    FakeScrollView(double pixels, double maximum, double viewport)
        : position(pixels), maximum(maximum), viewport(viewport)
    {
    }
    double pixels() const override { return position; }
    double maxScrollExtent() const override { return maximum; }
    double viewportExtent() const override { return viewport; }
    void jumpTo(double pixels) override { position = pixels; }

    double position;
    double maximum;
    double viewport;
};

// A frame source that never fires by itself: tests call tick with a time of their choosing. starts
// counts the calls to start, which shows whether a ticker already running was started again.
class HandTicker final : public FrameTicker {
public:
    void setCallback(Callback callback) override { tick = std::move(callback); }
    void start() override
    {
        running = true;
        ++starts;
    }
    void stop() override { running = false; }
    bool isRunning() const override { return running; }

    Callback tick;
    bool running = false;
    int starts = 0;
};

} // namespace

TEST(ViewStyleRecord, EqualToAHundredthOfAPixelAndHashedAlike)
{
    // Sizes are compared after rounding to hundredths: 1000.001 and 1000.004 both give 1000.00,
    // and 499.996 gives 500.00. A plain tolerance of 0.01 would not do, since 1000.01 is only
    // 0.009 away from a and must still differ. Equal records need equal hashes, or hashed lookups
    // would miss them.
    const ViewStyle a{"adaptive", 1000.001, 500.0, 1920, 1080};
    const ViewStyle b{"adaptive", 1000.004, 499.996, 1920, 1080};
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_NE(a, (ViewStyle{"adaptive", 1000.01, 500.0, 1920, 1080}));
    EXPECT_NE(a, (ViewStyle{"original", 1000.0, 500.0, 1920, 1080}));
    EXPECT_NE(a, (ViewStyle{"adaptive", 1000.0, 500.0, 1920, 1081}));
    EXPECT_EQ(ViewStyle::defaultViewStyle(), (ViewStyle{"", 1080.0, 720.0, 1080, 720}));
}

class CanvasModelTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        startCore();
        initSharedStates(registry, "peer1");
        // open() attaches these services to the session's environment, so they must exist before
        // the first session is made.
        services = std::make_unique<SessionWindowServices>(facility, clock, context.get());
        session = open();
        // The main window answers "bump_mouse" from a script; an empty script gives no answer.
        facility.setMethodHandler(
            MultiWindowFacility::kMainWindowId,
            [this](QString method, WindowCallValue argument, int) -> QCoro::Task<WindowCallValue> {
                // The call is recorded before the script is looked at, so a bump that gets no
                // answer still shows up in bumps.
                bumps.append(QStringLiteral("%1 %2").arg(method, windowCallValueToString(argument)));
                if (answers.empty())
                    co_return WindowCallValue{};
                // Each call uses up one answer, in order; a test has to queue as many as the bumps
                // it wants answered.
                WindowCallValue answer = answers.front();
                answers.pop_front();
                co_return answer;
            });
    }

    void TearDown() override
    {
        // Both holders of the sessions are emptied before the services go, because the sessions
        // were created with an environment attached to them.
        sessions.clear();
        session.reset();
        services.reset();
        SessionFixture::TearDown();
    }

    std::shared_ptr<FFI> open()
    {
        SessionEnvironment env = environment();
        services->attach(env);
        auto made = FFI::create(env);
        made->canvasModel().setPeerId("peer1");
        // This second reference keeps an earlier session alive when a test assigns a new one to
        // session; TearDown lets them all go.
        sessions.push_back(made);
        return made;
    }

    CanvasModel& canvas() { return session->canvasModel(); }

    // The window's size includes the tab bar, so a view of 1000 x 800 needs a window of 1000 x
    // 828. This only changes the window: a test must still call updateSize or updateViewStyle for
    // the canvas to take it up.
    void showView(double width, double height) { window.size = QSizeF(width, height + kTabBar); }

    // A view of 1000 x 800 with scroll views at (300, 0) of (1000, 500), band 100, armed.
    void prepareEdgeScroll()
    {
        showView(1000, 800);
        canvas().updateSize();
        canvas().horizontal().attach(horizontal);
        canvas().vertical().attach(vertical);
        // The canvas takes ownership of the ticker. The raw pointer is kept so that tests can fire
        // it by hand, and is good only as long as the canvas holds the object.
        auto owned = std::make_unique<HandTicker>();
        ticker = owned.get();
        canvas().initializeEdgeScrollFallback(std::move(owned));
        canvas().rearmEdgeScroll();
    }

    void move(double x, double y)
    {
        // The task ends after the main window's answer has been handled, so on return the scroll
        // or the switch to the fallback can be checked at once.
        await(canvas().edgeScrollMouse(x, y));
        settle();
    }

    std::unique_ptr<SessionWindowServices> services;
    std::shared_ptr<FFI> session;
    std::deque<WindowCallValue> answers;
    QStringList bumps;
    // The canvas works on these very objects once attached, so a test can set position between
    // moves. They outlive the session, which TearDown releases first.
    FakeScrollView horizontal{300, 1000, 1000};
    FakeScrollView vertical{0, 500, 800};
    HandTicker* ticker = nullptr;
};

TEST_F(CanvasModelTest, ViewStylesGiveTheirScaleAndOffsets)
{
    struct Row {
        const char* name;
        const char* style;
        double ratio;
        QSizeF view;
        std::optional<QRectF> displays;
        const char* percent;
        double scale;
        double x;
        double y;
        bool overflow;
    };
    // Offsets are half of what the view leaves over, and overflow goes with a negative one.
    // Adaptive takes the smaller fit, 500 / 2000 = 0.25, so x = (1000 - 500) / 2 = 250. Original
    // is 1 / ratio: 1920 / 1.5 = 1280 and (1000 - 1280) / 2 = -140. Custom divides the percentage
    // by the ratio, 1.5 / 1.25 = 1.2, and 5000 percent is held at 10. Without a layout the scale
    // stays 1, giving (0 - 1920) / 2 = -960.
    const std::vector<Row> rows{
        {"adaptive", "\"adaptive\"", 1, {1000, 500}, QRectF(0, 0, 2000, 2000), "null", 0.25, 250, 0, false},
        {"original",
         "\"original\"",
         1.5,
         {1000, 600},
         QRectF(0, 0, 1920, 1080),
         "null",
         1 / 1.5,
         -140,
         -60,
         true},
        {"custom", "\"custom\"", 1.25, {1200, 720}, QRectF(0, 0, 1000, 600), "\"150\"", 1.2, 0, 0, false},
        {"custom-clamped",
         "\"custom\"",
         1,
         {1000, 600},
         QRectF(0, 0, 1000, 600),
         "\"5000\"",
         10,
         -4500,
         -2700,
         true},
        {"no-layout-yet", "\"adaptive\"", 1, {0, 0}, QRectF(0, 0, 1920, 1080), "null", 1, -960, -540, true},
        {"no-displays-yet", "\"adaptive\"", 1, {1080, 720}, std::nullopt, "null", 1, 0, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // An update equal to the last one is skipped, so each row starts with a session that
        // remembers no earlier style.
        session = open();
        window.ratio = row.ratio;
        showView(row.view.width(), row.view.height());
        session->ffiModel().rect = row.displays;
        standin_set_answer("session_get_view_style", row.style);
        standin_set_answer("session_get_flutter_option", row.percent);
        await(canvas().updateViewStyle(false));
        EXPECT_NEAR(canvas().scale(), row.scale, 1e-9);
        EXPECT_NEAR(canvas().x(), row.x, 1e-9);
        EXPECT_NEAR(canvas().y(), row.y, 1e-9);
        EXPECT_EQ(canvas().imageOverflow.value(), row.overflow);
        EXPECT_DOUBLE_EQ(canvas().devicePixelRatio(), row.ratio);
    }
}

TEST_F(CanvasModelTest, EqualInputsAreSkippedExceptForCustom)
{
    showView(1000, 500);
    session->ffiModel().rect = QRectF(0, 0, 2000, 2000);
    int notified = 0;
    int overflowChanges = 0;
    canvas().addObserver([&] { ++notified; });
    canvas().imageOverflow.listen([&](bool) { ++overflowChanges; });
    standin_set_answer("session_get_view_style", "\"adaptive\"");
    await(canvas().updateViewStyle(false));
    showView(1000.004, 499.996);
    await(canvas().updateViewStyle(false));
    EXPECT_EQ(notified, 1) << "the same to a hundredth of a pixel";

    // Non-zero fractions are set first, so that the reset made by a change of style can be seen.
    canvas().setScrollPercent(0.3, 0.4);
    standin_set_answer("session_get_view_style", "\"original\"");
    await(canvas().updateViewStyle(false));
    EXPECT_EQ(canvas().scrollX(), 0);
    EXPECT_EQ(canvas().scrollY(), 0);
    EXPECT_EQ(overflowChanges, 1) << "written only on change";

    standin_set_answer("session_get_view_style", "\"custom\"");
    // The percentage is not part of the ViewStyle record, so comparing records could not tell that
    // it had changed. That makes one notification for adaptive, one for original and two for
    // custom: 4.
    await(canvas().updateViewStyle(false));
    await(canvas().updateViewStyle(false));
    EXPECT_EQ(notified, 4) << "custom is recomputed every time";

    standin_set_answer("session_get_view_style", "null");
    await(canvas().updateViewStyle(false));
    EXPECT_EQ(notified, 4) << "no style: nothing";
}

TEST_F(CanvasModelTest, AFailedCustomScaleLookupIsLoggedAndTakenAsOne)
{
    window.ratio = 2;
    showView(1000, 600);
    standin_set_answer("session_get_view_style", "\"custom\"");
    standin_set_failure("session_get_flutter_option", "E", "no option store", nullptr);
    LogCapture log;
    await(canvas().updateViewStyle(false));
    EXPECT_TRUE(log.contains("Error in getSessionCustomScale: "));
    // The failed lookup counts as a scale of 1, which is still divided by the device pixel ratio:
    // 1 / 2 = 0.5.
    EXPECT_DOUBLE_EQ(canvas().scale(), 0.5);
}

TEST_F(CanvasModelTest, ScrollStyleAndFractions)
{
    standin_set_answer("session_get_scroll_style", "\"sideways\"");
    // An unknown name throws before anything is stored, so the style in use stays.
    EXPECT_THROW(await(canvas().updateScrollStyle()), std::invalid_argument);
    EXPECT_EQ(canvas().scrollStyle(), ScrollStyle::scrollauto);
    standin_set_answer("session_get_scroll_style", "\"scrollbar\"");
    await(canvas().updateScrollStyle());
    EXPECT_EQ(canvas().scrollStyle(), ScrollStyle::scrollbar);

    FakeScrollView wide(250, 1000, 500);
    canvas().horizontal().attach(wide);
    canvas().updateScrollPercent();
    // The fraction is of the whole content, the scroll range plus the visible part: 250 / (1000 +
    // 500).
    EXPECT_DOUBLE_EQ(canvas().scrollX(), 250.0 / 1500.0);
    EXPECT_EQ(canvas().scrollY(), 0) << "no vertical view attached";

    FakeScrollView empty(0, 0, 0);
    canvas().vertical().attach(empty);
    canvas().updateScrollPercent();
    EXPECT_EQ(canvas().scrollY(), 0) << "0 / 0 is stored as 0";
    canvas().setScrollPercent(std::numeric_limits<double>::infinity(), std::nan(""));
    EXPECT_EQ(canvas().scrollX(), 0);
    EXPECT_EQ(canvas().scrollY(), 0);

    // Outside scrollauto an original view recomputes the fractions once the delay has passed.
    standin_set_answer("session_get_view_style", "\"original\"");
    // The await returns with the work only scheduled; the fraction stays at the 0 set above until
    // the clock has moved 300 ms.
    await(canvas().tryUpdateScrollStyle(std::chrono::milliseconds(300), std::nullopt));
    EXPECT_EQ(canvas().scrollX(), 0);
    clock.advance(std::chrono::milliseconds(300));
    EXPECT_DOUBLE_EQ(canvas().scrollX(), 250.0 / 1500.0);
    canvas().setScrollPercent(0.5, 0.5);
    // The style passed in is used instead of the stored one, which is still "original" here.
    await(canvas().tryUpdateScrollStyle(std::chrono::milliseconds(0), QString("adaptive")));
    EXPECT_EQ(canvas().scrollX(), 0.5) << "adaptive leaves them";
    // Both views are locals that end with this test, while the session lives until TearDown, so
    // they must be detached first.
    canvas().horizontal().detach(wide);
    canvas().vertical().detach(empty);
}

TEST_F(CanvasModelTest, TheCanvasFollowsTheMouseAcrossALargerImage)
{
    showView(1000, 500);
    session->ffiModel().rect = QRectF(0, 0, 2000, 400);
    canvas().updateSize();
    int notified = 0;
    canvas().addObserver([&] { ++notified; });
    // The point halfway across the view is to show the image's halfway point: 500 - 2000 * 0.5 =
    // -500. The image is 400 high in a view of 500, so y does not follow.
    canvas().moveDesktopMouse(500, 250);
    EXPECT_EQ(canvas().x(), -500);
    EXPECT_EQ(canvas().y(), 0) << "narrower than the view: left alone";
    EXPECT_EQ(notified, 1);
    canvas().moveDesktopMouse(500, 100);
    EXPECT_EQ(notified, 1) << "from -500 nothing changes";
    canvas().moveDesktopMouse(333.3, 0);
    // The target is 333.3 - 666.6 = -333.3, a step of 166.7 from -500; cut to 166 it leaves x at
    // -334.
    EXPECT_EQ(canvas().x(), -500 + std::trunc(333.3 - 2000 * 0.3333 + 500)) << "truncated toward zero";

    LogCapture log;
    const double before = canvas().x();
    canvas().moveDesktopMouse(std::numeric_limits<double>::quiet_NaN(), 10);
    EXPECT_EQ(canvas().x(), before);
    EXPECT_TRUE(log.contains("(x,y) (nan,10), (_x,_y) ("));
}

TEST_F(CanvasModelTest, ABandMoveScrollsByItsDepthAndBumpsThePointerBack)
{
    prepareEdgeScroll();
    answers = {true, true};
    move(10, 400);
    EXPECT_TRUE(bumps.isEmpty()) << "entered through the edge: armed only";
    move(500, 400);
    EXPECT_EQ(canvas().edgeScrollState(), EdgeScrollState::active);
    EXPECT_TRUE(bumps.isEmpty());
    // 40 lies 60 deep in the band of 100, so the view scrolls from 300 to 240. The bump is one
    // pixel more than the depth and puts the pointer at 101, just outside the band; otherwise it
    // would still count as being in it.
    move(40, 400);
    ASSERT_EQ(bumps, QStringList({R"(bump_mouse {"dx":61,"dy":0})"}));
    EXPECT_EQ(horizontal.position, 240);
    EXPECT_DOUBLE_EQ(canvas().scrollX(), 240.0 / 2000.0);

    // With only 20 pixels left, the bump shrinks along with the scroll: 20 + 1 = 21.
    horizontal.position = 20;
    move(40, 400);
    EXPECT_EQ(bumps.last(), R"(bump_mouse {"dx":21,"dy":0})") << "clamped to the scroll limit";
    EXPECT_EQ(horizontal.position, 0);
    move(40, 400);
    EXPECT_EQ(bumps.size(), 2) << "nothing left to scroll";
    // Both far bands are hit: 10 pixels from the right is 90 deep and 5 from the bottom is 95
    // deep, each plus one and negative. The two scripted answers are used up, so this call gets
    // none.
    move(990, 795);
    EXPECT_EQ(bumps.last(), R"(bump_mouse {"dx":-91,"dy":-96})");
    EXPECT_FALSE(canvas().useBumpMouse()) << "no answer switched to the fallback";
}

TEST_F(CanvasModelTest, BumpsInFlightTogetherEachScrollByTheirOwnDelta)
{
    prepareEdgeScroll();
    move(500, 400);
    answers = {true, true};
    // The second move is made before the first is awaited. Their depths of 60 and 30 must both be
    // applied, giving 210; a delta shared between the calls could apply one of them twice.
    auto first = canvas().edgeScrollMouse(40, 400);
    auto second = canvas().edgeScrollMouse(70, 400);
    await(std::move(first));
    await(std::move(second));
    EXPECT_EQ(horizontal.position, 300 - 60 - 30);
}

TEST_F(CanvasModelTest, ABumpAnswerThatIsNoBooleanNeitherScrollsNorSwitches)
{
    prepareEdgeScroll();
    move(500, 400);
    // Only a real false gives up bumping. A value of another type is ignored, so the next move
    // bumps again and reaches the second answer.
    answers = {QStringLiteral("yes"), false};
    move(40, 400);
    EXPECT_EQ(horizontal.position, 300);
    EXPECT_TRUE(canvas().useBumpMouse());
    EXPECT_FALSE(ticker->running);
    move(40, 400);
    EXPECT_FALSE(canvas().useBumpMouse()) << "false switches for good";
    EXPECT_TRUE(ticker->running);
}

TEST_F(CanvasModelTest, TheFallbackScrollsATenthOfTheDepthPerFrameByElapsedTime)
{
    prepareEdgeScroll();
    move(500, 400);
    // The refusal scrolls nothing by itself: it stores the delta and starts the ticker, whose
    // frames do the scrolling.
    answers = {false};
    move(40, 400);
    ASSERT_TRUE(ticker->running);
    EXPECT_EQ(canvas().edgeScrollFallbackState().scrollDelta, QPointF(-60, 0));
    ticker->tick(std::chrono::microseconds(5000));
    EXPECT_EQ(horizontal.position, 300) << "the first tick only records";
    // 16,999 microseconds have passed and count as 16 ms. A tenth of 60 is 6 pixels per frame of
    // 1000 / 60 ms, so 6 * 16 * 60 / 1000 = 5.76.
    ticker->tick(std::chrono::microseconds(21999));
    EXPECT_NEAR(horizontal.position, 300 - 5.76, 1e-9) << "16 whole milliseconds";
    ticker->tick(std::chrono::microseconds(21999 + 32000));
    EXPECT_NEAR(horizontal.position, 300 - 5.76 - 11.52, 1e-9) << "a slower frame scrolls more";

    const int bumpsBefore = int(bumps.size());
    move(70, 400);
    EXPECT_EQ(bumps.size(), bumpsBefore) << "no more bumping";
    EXPECT_EQ(canvas().edgeScrollFallbackState().scrollDelta, QPointF(-30, 0));
    EXPECT_EQ(ticker->starts, 1) << "a running ticker is left alone";
    move(500, 400);
    EXPECT_FALSE(ticker->running) << "left the band";

    move(40, 400);
    EXPECT_TRUE(ticker->running);
    // The ticker scrolls without further pointer moves, so disabling has to stop it as well as
    // change the state. Rearming leads only to armed; a point outside the bands, such as (500,
    // 400), is needed before the edge works again.
    canvas().disableEdgeScroll();
    EXPECT_FALSE(ticker->running);
    EXPECT_EQ(canvas().edgeScrollState(), EdgeScrollState::inactive);
    move(40, 400);
    EXPECT_FALSE(ticker->running) << "inactive until the pointer comes back";
    canvas().rearmEdgeScroll();
    move(40, 400);
    EXPECT_FALSE(ticker->running) << "armed needs a move through the middle";
}

TEST_F(CanvasModelTest, ANarrowViewNeverScrollsAtItsEdges)
{
    prepareEdgeScroll();
    // With 150 pixels the left band covers x below 100 and the right one x above 50. They overlap,
    // no point lies in the middle, and the state can never go from armed to active.
    showView(150, 800);
    canvas().updateSize();
    for (double x : {0.0, 75.0, 149.0})
        move(x, 400);
    EXPECT_EQ(canvas().edgeScrollState(), EdgeScrollState::armed);
    EXPECT_TRUE(bumps.isEmpty());
}
