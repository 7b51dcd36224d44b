// Each remote tab's dialogs in its own page, and the window's close question over the selected tab.
#include "remote_window_fixture.h"

#include "widgets/blockable_overlay.h"
#include "widgets/window_session_ui.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

namespace {

using namespace remote_testing;

// A dialog whose control is found by its object name.
OverlayDialogManager::Builder<int> namedDialog(const QString& name)
{
    return [name](auto, OverlayDialogManager::Close<int> close, QWidget*) -> QWidget* {
        auto* button = new QPushButton(name);
        button->setObjectName(name);
        QObject::connect(button, &QPushButton::clicked, [close] { close(7); });
        return button;
    };
}

// The widget's area in the window's own picture has more than one colour (something is drawn).
bool drawnInWindow(QWidget& window, const QWidget& widget)
{
    if (!widget.isVisible() || widget.visibleRegion().isEmpty())
        return false;
    const QRect area(widget.mapTo(&window, QPoint(0, 0)), widget.size());
    const QImage shot = window.grab(area).toImage();
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            if (shot.pixel(x, y) != shot.pixel(0, 0))
                return true;
        }
    }
    return false;
}

class TabDialogs : public RemoteWindow {
protected:
    // A remote window with two connected tabs, peer1 and peer2; peer2 is selected.
    WindowInstance* twoTabs()
    {
        WindowInstance* main = startMain();
        WindowInstance* remote = openRemote(*main);
        EXPECT_NE(remote, nullptr);
        EXPECT_TRUE(runUntil([&] { return remote->frame()->isVisible(); }));
        firstFrame(*pageOf(*remote, "peer1"));
        call(1, "new_remote_desktop", newRemote({{"id", "peer2"}}));
        EXPECT_TRUE(runUntil([&] { return pageOf(*remote, "peer2") != nullptr; }));
        return remote;
    }
};

TEST_F(TabDialogs, TwoTabsKeepADialogEachInTheirOwnPage)
{
    WindowInstance* remote = twoTabs();
    RemotePage* first = pageOf(*remote, "peer1");
    RemotePage* second = pageOf(*remote, "peer2");
    OverlayDialogManager& firstDialogs = first->state()->dialogs();
    OverlayDialogManager& secondDialogs = second->state()->dialogs();
    ASSERT_NE(&firstDialogs, &secondDialogs);
    ASSERT_NE(&firstDialogs, &remote->dialogManager()) << "the global FFI keeps the window's";
    auto firstShown = firstDialogs.show<int>(namedDialog("firstDialog"), {.tag = "same"});
    // The second tab's peer information and first frame come while the first tab's dialog is open.
    firstFrame(*second);
    auto secondShown = secondDialogs.show<int>(namedDialog("secondDialog"), {.tag = "same"});
    settle();

    auto* firstLayer = remote->frame()->findChild<QPushButton*>("firstDialog");
    auto* secondLayer = remote->frame()->findChild<QPushButton*>("secondDialog");
    ASSERT_NE(firstLayer, nullptr) << "the second tab's peer information left it";
    ASSERT_NE(secondLayer, nullptr);
    EXPECT_TRUE(first->isAncestorOf(firstLayer));
    EXPECT_TRUE(second->isAncestorOf(secondLayer));
    EXPECT_TRUE(firstDialogs.existing("same"));

    // The second tab's dismissals and its disposal reach only its own dialogs.
    second->ffi()->dialogManager().dismissAll();
    EXPECT_EQ(await(std::move(secondShown)), std::nullopt);
    EXPECT_TRUE(firstDialogs.existing("same"));
    tabs(*remote).controller()->closeBy("peer2");
    ASSERT_TRUE(runUntil([&] { return pageOf(*remote, "peer2") == nullptr; }));
    settle();
    ASSERT_TRUE(firstDialogs.existing("same"));
    firstLayer->click();
    EXPECT_EQ(await(std::move(firstShown)), std::optional<int>(7));
}

TEST_F(TabDialogs, TheCloseQuestionShowsOverTheSelectedFirstTabWithItsText)
{
    WindowInstance* remote = twoTabs();
    firstFrame(*pageOf(*remote, "peer2"));
    DesktopTabController& controller = *tabs(*remote).controller();
    controller.jumpToByKey("peer1");
    // The page switch follows the selection on the window's clock.
    ASSERT_TRUE(runUntil([&] { return pageOf(*remote, "peer1")->isVisible(); }));
    ASSERT_FALSE(pageOf(*remote, "peer2")->isVisible());

    auto answer = tabs(*remote).handleWindowCloseButton();
    ASSERT_TRUE(runUntil([&] { return remote->dialogManager().existing(close_confirm::kTag); }));
    settle();
    WindowFrame& frame = *remote->frame();
    QLabel* question = nullptr;
    for (QLabel* label : frame.findChildren<QLabel*>()) {
        if (label->text() == "Disconnect all devices?")
            question = label;
    }
    ASSERT_NE(question, nullptr);
    auto* box = frame.findChild<QCheckBox*>(close_confirm::kConfirmBoxName);
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(pageOf(*remote, "peer2")->isAncestorOf(question)) << "not in the hidden tab";
    EXPECT_TRUE(drawnInWindow(frame, *question)) << "its text is drawn";
    EXPECT_TRUE(drawnInWindow(frame, *box)) << "its check box is drawn";
    if (qEnvironmentVariableIsSet("VESKARA_TEST_SHOTS"))
        frame.grab().save(qEnvironmentVariable("VESKARA_TEST_SHOTS") + "/close-question.png");

    auto* cancel = frame.findChild<QPushButton*>("Cancel");
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    EXPECT_EQ(await(std::move(answer)), std::optional<bool>(false));
    EXPECT_EQ(controller.length(), 2) << "declining keeps the tabs";
}

} // namespace
