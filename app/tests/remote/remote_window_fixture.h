// A process with a main window and remote-desktop windows over the stand-in core, for the remote
// window's tests.
#pragma once

#include "async_test_helper.h"
#include "hand_clock.h"
#include "log_capture.h"
#include "qt_printers.h"
#include "standin_window_fixture.h"

#include "common/object_registry.h"
#include "common/state_global.h"
#include "common/window_pages.h"
#include "desktop/pages/close_session_on_dispose.h"
#include "desktop/pages/connection_tab_page_state.h"
#include "desktop/pages/remote_page.h"
#include "desktop/pages/remote_window_services.h"
#include "desktop/widgets/close_confirm_dialog.h"
#include "desktop/widgets/image_paint.h"
#include "instance/remote_window.h"
#include "instance/tab_framework.h"
#include "models/canvas_model.h"
#include "models/desktop_tab_controller.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/image_model.h"
#include "models/shared_state.h"
#include "platform/multi_window_facility.h"
#include "platform/window_frame.h"
#include "utils/deferred_runner.h"
#include "widgets/overlay_dialog_manager.h"

#include "standin_control.h"

#include <QPainter>
#include <QPointer>

#include <gtest/gtest.h>

#include <map>

namespace remote_testing {

using Json = nlohmann::ordered_json;
using testing_support::await;
using testing_support::runUntil;

using testing_support::HandClock;

// Starts a process whose windows run on recorded core calls and gives tests short ways to drive
// them. A test starts a main window, opens the remote window as instance 1, reaches tabs and pages
// through that window's object registry, and brings a page to its first image before checking what
// depends on one. Most results arrive through the event loop, so the helpers poll a condition
// instead of reading once.
class RemoteWindow : public testing_support::StandinWindowFixture {
protected:
    // startProcess() comes last: the peer's configuration and both page kinds have to be in place
    // before the process runs.
    void SetUp() override
    {
        StandinWindowFixture::SetUp();
        writeSmallPeerConfig();
        installTabFramework(pages);
        installRemoteWindow(pages);
        startProcess();
    }

    // The remote window of the first connection, its first tab's page made.
    WindowInstance* openRemote(WindowInstance& main, const QString& peerId = "peer1")
    {
        await(main.tavrixWinManager().newRemoteDesktop(peerId));
        // The request can return before the page exists, so three stages are polled: the window,
        // its tab state, the tab's page. On a timeout the result may be null, which callers check
        // with ASSERT_NE.
        EXPECT_TRUE(runUntil([&] {
            WindowInstance* sub = process->instance(1);
            return sub && sub->objects().isRegistered<ConnectionTabPageState>() && pageOf(*sub, peerId);
        }));
        return process->instance(1);
    }

    static ConnectionTabPageState& tabs(WindowInstance& window)
    {
        return window.objects().find<ConnectionTabPageState>();
    }
    static RemotePage* pageOf(WindowInstance& window, const QString& peerId)
    {
        // tryFind() yields null while the window has no tab state yet, so this can be polled.
        auto* state = window.objects().tryFind<ConnectionTabPageState>();
        return state ? state->pageOf(peerId) : nullptr;
    }

    WindowCallValue call(int window, const QString& method, WindowCallValue argument)
    {
        // An exception from the called window comes out of await(), which the tests of malformed
        // arguments rely on.
        return await(process->facility().invokeMethod(window, method, std::move(argument), 0));
    }

    static JsonText newRemote(const Json& json) { return JsonText{QString::fromStdString(json.dump())}; }

    static std::size_t closesOf(const QUuid& session)
    {
        // Removed tabs' pages go on deferred deletion, which a nested loop does not run by itself.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::size_t count = 0;
        // Other sessions may have been closed too, so only calls with this session's id count.
        for (const Json& args : callsOf("session_close"))
            count += args.at("sessionId") == idText(session);
        return count;
    }

    // The page's session has shown its first frame.
    static void firstFrame(RemotePage& page)
    {
        // The order matters: the peer's information first, then a frame for display 0, then the
        // wait for the decoded image. A failed ASSERT leaves only this helper, not the calling
        // test.
        const auto ffi = page.ffi();
        ASSERT_TRUE(runUntil([&] { return ffi->ffiModel().pi->isSet.value(); }));
        ASSERT_EQ(standin_make_frame(idText(ffi->sessionId()).c_str(), 0), 1);
        ASSERT_TRUE(runUntil(
            [&] { return !ffi->ffiModel().waitForFirstImage.value() && ffi->imageModel().image(); }));
    }
};

} // namespace remote_testing
