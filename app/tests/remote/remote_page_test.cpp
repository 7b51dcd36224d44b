// The remote page's layers, focus, window events, Wayland keyboard normalisation and tab menu over
// the stand-in core.
#include "remote_window_fixture.h"

#include "desktop/widgets/raw_key_focus_scope.h"
#include "desktop/widgets/remote_toolbar_memory.h"
#include "desktop/widgets/toolbar_state.h"
#include "models/input_model.h"
#include "platform/overlay.h"
#include "widgets/blockable_overlay.h"
#include "widgets/blockable_overlay_state.h"
#include "widgets/overlay_dialog_manager.h"

#include <QDateTime>
#include <QMouseEvent>

namespace {

using namespace remote_testing;

class RemotePageView : public RemoteWindow {
protected:
    // Returns the page for peer1 after its first frame, so tests start with the wait for an image
    // already over. The window comes back through the reference because most tests need it for its
    // registry or tabs.
    RemotePage* firstPage(WindowInstance*& remote)
    {
        WindowInstance* main = startMain();
        remote = openRemote(*main);
        EXPECT_NE(remote, nullptr);
        RemotePage* page = pageOf(*remote, "peer1");
        firstFrame(*page);
        return page;
    }
};

TEST_F(RemotePageView, LayersFollowThePeerInformationAndTheWaitForAnImage)
{
    WindowInstance* remote = nullptr;
    RemotePage* page = firstPage(remote);
    ASSERT_TRUE(runUntil([&] { return page->blockableOverlay() != nullptr; }));
    const auto ffi = page->ffi();
    FfiModel& model = ffi->ffiModel();
    EXPECT_TRUE(page->emptyOverlay()->isHidden());
    EXPECT_TRUE(page->topEmptyOverlay()->isHidden());
    EXPECT_FALSE(page->imagePaint()->isHidden());
    // The overlay state points at the layer where dialogs appear. It has to move whenever that
    // layer changes, or dialogs would open on a hidden one.
    EXPECT_EQ(page->state()->overlayState()->overlay(), page->blockableOverlay());

    // New peer information with displays: the body leaves the blockable overlay until the next frame.
    model.waitForFirstImage.set(true);
    // Checked straight after set(), with no events run in between: the layers must switch within
    // the observable's notification.
    EXPECT_EQ(page->blockableOverlay(), nullptr);
    EXPECT_FALSE(page->emptyOverlay()->isHidden());
    EXPECT_EQ(page->state()->overlayState()->overlay(), page->emptyOverlay()) << "the dialogs show there";
    EXPECT_TRUE(page->mobileActionsLayer()->isHidden()) << "only an Android peer has the mobile actions";

    // Without peer information even the covered image view goes, and the top empty layer takes
    // over the dialogs from the lower one.
    model.pi->isSet.set(false);
    EXPECT_TRUE(page->imagePaint()->isHidden()) << "no image view before the peer information";
    EXPECT_FALSE(page->topEmptyOverlay()->isHidden());
    EXPECT_FALSE(page->toolbarLayer()->isHidden()) << "the toolbar shows directly";
    EXPECT_EQ(page->state()->overlayState()->overlay(), page->topEmptyOverlay());

    model.pi->isSet.set(true);
    // The blockable overlay returns only when both conditions hold: the peer information is set
    // and no first image is awaited.
    model.waitForFirstImage.set(false);
    EXPECT_NE(page->blockableOverlay(), nullptr);
    EXPECT_FALSE(page->imagePaint()->isHidden());

    // Relative mouse mode hides the toolbar.
    ffi->inputModel().relativeMouseMode().set(true);
    EXPECT_TRUE(page->toolbarLayer()->isHidden());
    ffi->inputModel().relativeMouseMode().set(false);
    EXPECT_FALSE(page->toolbarLayer()->isHidden());
}

TEST_F(RemotePageView, TheQualityMonitorSitsTopRightInTheInputRegions)
{
    WindowInstance* remote = nullptr;
    RemotePage* page = firstPage(remote);
    QWidget* monitor = page->qualityMonitor();
    ASSERT_NE(monitor, nullptr);
    auto* region = qobject_cast<QWidget*>(monitor->parent());
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->objectName(), "rawPointerMouseRegion");
    page->resize(400, 300);
    testing_support::drainEvents();
    // A hidden monitor (no figures shown) takes no space; a shown one ends 10 units from the right.
    if (region->width() > 0) {
        // QRect::right() is the last pixel inside, one less than x plus width. In a parent 400
        // wide the region must end at 389, which leaves 10 free.
        EXPECT_EQ(region->geometry().right(), region->parentWidget()->width() - 10 - 1);
    }
    EXPECT_EQ(region->geometry().top(), 10);
    // A press on it repairs a blurred window like a press on the image.
    page->state()->onWindowEvent(WindowEventKind::blur);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                      {});
    QCoreApplication::sendEvent(region, &press);
    EXPECT_FALSE(page->state()->windowBlurred());
}

TEST_F(RemotePageView, APrivacyModeSwitchWithinThreeSecondsKeepsTheDialogs)
{
    WindowInstance* remote = nullptr;
    RemotePage* page = firstPage(remote);
    ASSERT_TRUE(runUntil([&] { return page->blockableOverlay() != nullptr; }));
    FfiModel& model = page->ffi()->ffiModel();
    OverlayDialogManager& dialogs = page->state()->dialogs();
    RemoteToolbarMemory& memory = remote->objects().find<RemoteToolbarMemory>();
    const OverlayDialogManager::Builder<int> builder = [](auto, auto, QWidget*) { return new QWidget; };
    // The pending result is kept, so that the end of the test can see how the dialog finished.
    auto shown = dialogs.show<int>(builder, {.tag = "kept"});
    ASSERT_TRUE(dialogs.existing("kept"));

    memory.togglePrivacyModeTime = QDateTime::currentDateTimeUtc();
    // Turning the wait on and off again imitates the new peer information and frame that follow a
    // switch of privacy mode.
    model.waitForFirstImage.set(true);
    model.waitForFirstImage.set(false);
    EXPECT_TRUE(dialogs.existing("kept")) << "switched just now";
    // Taken after the first turn, so that the comparison below concerns the second turn alone.
    const auto overlayBefore = page->state()->overlayState();

    // Four seconds back lies outside the limit of three, so the same turn now counts as an
    // ordinary change of display.
    memory.togglePrivacyModeTime = QDateTime::currentDateTimeUtc().addSecs(-4);
    model.waitForFirstImage.set(true);
    model.waitForFirstImage.set(false);
    EXPECT_FALSE(dialogs.existing("kept")) << "more than 3 s ago: every dialog goes";
    EXPECT_NE(page->state()->overlayState(), overlayBefore) << "a new overlay state";
    // A dialog removed this way still completes, with an empty result, so code awaiting it is not
    // left hanging.
    EXPECT_EQ(await(std::move(shown)), std::nullopt);
}

TEST_F(RemotePageView, AClickAfterABlurRepairsTheFlagAndTakesTheFocus)
{
    WindowInstance* remote = nullptr;
    RemotePage* page = firstPage(remote);
    RemotePageState& state = *page->state();
    remote->frame()->show();
    testing_support::drainEvents();
    // The blur changes both the page's own flag and the window's shared isFocused, and a focus
    // event has to restore both.
    state.onWindowEvent(WindowEventKind::blur);
    EXPECT_TRUE(state.windowBlurred());
    EXPECT_FALSE(remote->stateGlobal().isFocused.value());

    LogCapture log;
    // A press while the flag says blurred means that a focus event was missed. The page logs this
    // and corrects the flag by itself.
    state.onPointerDown();
    EXPECT_TRUE(log.contains(
        "Unexpected status: onPointerDown is triggered while the remote window is in blur status"));
    EXPECT_FALSE(state.windowBlurred());

    state.onWindowEvent(WindowEventKind::blur);
    state.onWindowEvent(WindowEventKind::focus);
    EXPECT_FALSE(state.windowBlurred());
    EXPECT_TRUE(remote->stateGlobal().isFocused.value());
    state.onWindowEvent(WindowEventKind::blur);
    // Restoring a window may arrive without a focus event, so the flag must not wait for one.
    state.onWindowEvent(WindowEventKind::restore);
    EXPECT_FALSE(state.windowBlurred()) << "a restore clears it too";
}

TEST_F(RemotePageView, PointerLockCentreUpdatesOnceAfterQuietOnlyInRelativeMode)
{
    WindowInstance* remote = nullptr;
    RemotePage* page = firstPage(remote);
    RemotePageState& state = *page->state();
    LogCapture log;
    // With relative mode off these events must not even start the timer.
    for (WindowEventKind kind : {WindowEventKind::resize, WindowEventKind::move, WindowEventKind::maximize})
        state.onWindowEvent(kind);
    EXPECT_FALSE(state.pointerLockCenterPending()) << "relative mode is off";

    page->ffi()->inputModel().relativeMouseMode().set(true);
    // Three events in quick succession share one pending update, since each restarts the quiet
    // period; the log below must therefore show a single line.
    for (WindowEventKind kind : {WindowEventKind::resize, WindowEventKind::move, WindowEventKind::restore})
        state.onWindowEvent(kind);
    EXPECT_TRUE(state.pointerLockCenterPending());
    ASSERT_TRUE(runUntil([&] { return !state.pointerLockCenterPending(); }));
    testing_support::drainEvents();
    EXPECT_EQ(log.lines().filter("updatePointerLockCenter").size(), 1);

    // The input side's cancel (leaving relative mode) stops a pending update.
    state.onWindowEvent(WindowEventKind::resize);
    // The page stores its cancel function in the input model. It is checked first, because calling
    // an empty std::function would throw instead of failing the test.
    ASSERT_TRUE(page->ffi()->inputModel().cancelPointerLockDebounce);
    page->ffi()->inputModel().cancelPointerLockDebounce();
    EXPECT_FALSE(state.pointerLockCenterPending());
}

TEST_F(RemotePageView, WaylandPeersSwitchToMapOnce)
{
    struct Case {
        const char* name;
        const char* platform;
        bool wayland;
        const char* supported;
        const char* mode;
        bool setsMap;
        bool normalized;
    };
    // Those that leave the page unnormalised first: each later turn of isSet asks again.
    const std::vector<Case> cases = {
        {"Wayland without map", "Linux", true, "false", R"("translate")", false, false},
        {"X11", "Linux", false, "true", R"("translate")", false, false},
        {"Windows", "Windows", false, "true", R"("translate")", false, false},
        {"Wayland, already map", "Linux", true, "true", R"("map")", false, true},
        {"Wayland, translate", "Linux", true, "true", R"("translate")", true, true},
    };
    WindowInstance* remote = nullptr;
    RemotePage* page = firstPage(remote);
    for (const Case& c : cases) {
        if (std::string(c.name) == "Wayland, translate") {
            // A page not yet normalised.
            call(1, "new_remote_desktop", newRemote({{"id", "peer2"}}));
            page = pageOf(*remote, "peer2");
            ASSERT_NE(page, nullptr);
            settle();
        }
        RemotePageState& state = *page->state();
        const auto ffi = page->ffi();
        // Calls from both pages land in the same record, so only requests for this page's session
        // with the value "map" are counted.
        const auto mapSets = [&] {
            std::size_t count = 0;
            for (const Json& args : callsOf("session_set_keyboard_mode"))
                count += args.at("sessionId") == idText(ffi->sessionId()) && args.at("value") == "map";
            return count;
        };
        ASSERT_FALSE(state.waylandNormalized()) << c.name;
        standin_set_answer("session_is_keyboard_mode_supported", c.supported);
        standin_set_answer("session_get_keyboard_mode", c.mode);
        const std::size_t before = mapSets();
        // Platform and additions are set before isSet turns, because the check runs on that turn
        // and reads them then.
        ffi->ffiModel().pi->platform = c.platform;
        ffi->ffiModel().pi->platformAdditions = Json{{"is_wayland", c.wayland}};
        // isSet has to go to false first; setting true over true would be no change to react to.
        ffi->ffiModel().pi->isSet.set(false);
        ffi->ffiModel().pi->isSet.set(true);
        settle();
        // The difference is used because an earlier row may already have added to the count.
        EXPECT_EQ(mapSets() - before, c.setsMap ? 1u : 0u) << c.name;
        EXPECT_EQ(state.waylandNormalized(), c.normalized) << c.name;
        if (state.waylandNormalized()) {
            // Once switched (or found there), a later turn of isSet asks nothing more.
            const std::size_t asked = callsOf("session_get_keyboard_mode").size();
            ffi->ffiModel().pi->isSet.set(false);
            ffi->ffiModel().pi->isSet.set(true);
            settle();
            EXPECT_EQ(callsOf("session_get_keyboard_mode").size(), asked) << c.name;
        }
    }
}

TEST_F(RemotePageView, TabMenuEntriesByTabCountPermissionAndPlatform)
{
    WindowInstance* remote = nullptr;
    RemotePage* page = firstPage(remote);
    ConnectionType& type = ConnectionTypeState::find(remote->objects(), "peer1");
    type.setSecure(true);
    type.setDirect(true);
    type.setStreamType("TCP");
    // Builds the menu afresh on each call, so every change to the model shows in the next one.
    // Entries without text are shown as "-".
    const auto texts = [&] {
        QStringList list;
        for (const auto& item : tabs(*remote).tabMenuItems("peer1"))
            list.append(item.text.isEmpty() ? QString("-") : item.text);
        return list;
    };
    FfiModel& model = page->ffi()->ffiModel();
    model.pi->platform = "Windows";
    model.pi->sasEnabled = false;
    EXPECT_EQ(texts(), (QStringList{"Hide Toolbar", "Insert Lock", "-", "Copy Fingerprint", "Close"}))
        << "one tab: no move";
    // sasEnabled is still false here, yet a Linux peer gets the entry; a Windows peer needs the
    // flag, as the next step shows.
    model.pi->platform = "Linux";
    EXPECT_TRUE(texts().contains("Insert Ctrl + Alt + Del"));
    model.pi->platform = "Windows";
    model.pi->sasEnabled = true;
    EXPECT_TRUE(texts().contains("Insert Ctrl + Alt + Del"));
    model.setPermissions({{"keyboard", false}});
    EXPECT_FALSE(texts().contains("Insert Lock"));
    model.setPermissions({});
    model.viewOnly = true;
    EXPECT_FALSE(texts().contains("Insert Lock")) << "view-only";
    model.viewOnly = false;

    call(1, "new_remote_desktop", newRemote({{"id", "peer2"}}));
    // With two tabs the move entry comes second, behind the toolbar entry. value() gives an empty
    // string for a missing index, so a short menu fails the check without a crash.
    EXPECT_EQ(texts().value(1), "Move tab to new window");
    ConnectionTypeState::find(remote->objects(), "peer2").setSecure(true);
    ConnectionTypeState::find(remote->objects(), "peer2").setDirect(true);
    ConnectionTypeState::find(remote->objects(), "peer2").setStreamType("TCP");
    // The connection type was filled in just before, so the empty menu is due to the missing peer
    // information.
    pageOf(*remote, "peer2")->ffi()->ffiModel().pi->isSet.set(false);
    EXPECT_TRUE(tabs(*remote).tabMenuItems("peer2").isEmpty()) << "peer information not set yet";

    // The first entry names what a click would do, so hiding the toolbar turns "Hide Toolbar" into
    // "Show Toolbar".
    page->state()->args().toolbarState->hide().set(true);
    EXPECT_EQ(texts().value(0), "Show Toolbar");
}

} // namespace
