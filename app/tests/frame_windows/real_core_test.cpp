// Window instances over the stand-in core: the real bindings behind the frame's core calls.
#include "async_test_helper.h"
#include "qt_printers.h"
#include "standin_window_fixture.h"

#include "common/frame_core_calls.h"
#include "common/lifetime_guard.h"
#include "generated_bridge/tavrix_impl.h"
#include "utils/last_window_position.h"

#include <QPointer>

#include <gtest/gtest.h>

namespace {

using testing_support::await;
using testing_support::runUntil;

using RealCoreWindows = testing_support::StandinWindowFixture;

TEST_F(RealCoreWindows, MainWindowStartsAndItsFrameRoundTripsThroughTheCore)
{
    WindowInstance* main = startMain();
    EXPECT_EQ(main->frame()->windowTitle(), "Veskara");

    main->windowManager().setSize({700, 500});
    main->windowManager().setPosition({40, 30});
    // The last argument flushes the save. Without it the write would wait for the debounce time,
    // and the read below would come too early.
    await(main->geometry().saveWindowPosition(WindowType::Main, std::nullopt, true));
    FrameCoreCalls& core = main->core().calls();
    EXPECT_EQ(LastWindowPosition::loadFromString(core.getLocalFlutterOption("wm_Main")),
              (LastWindowPosition{700.0, 500.0, 40.0, 30.0, false, false}));

    // Moves the window away from the saved place, so that the check after the restore cannot pass
    // by itself.
    main->windowManager().setPosition({90, 80});
    await(main->geometry().restoreWindowPosition(WindowType::Main));
    EXPECT_EQ(main->windowManager().position(), QPointF(40, 30));
}

TEST_F(RealCoreWindows, SubWindowStartsItsOwnCoreInstance)
{
    WindowInstance* main = startMain();
    await(main->tavrixWinManager().newFileTransfer("123"));
    // The request can return before the window has built itself, so both the instance and its
    // visible frame are waited for.
    runUntil([&] { return process->instance(1) && process->facility().frame(1)->isVisible(); });
    WindowInstance* sub = process->instance(1);
    ASSERT_NE(sub->core().platformFFI(), nullptr);
    // The stream is named after the window's kind, which shows that this instance did not take
    // over the main window's.
    EXPECT_EQ(sub->core().platformFFI()->eventStreamName(), "file transfer");
    EXPECT_EQ(process->facility().frame(1)->windowTitle(), "123 - File Transfer - Veskara");
}

TEST_F(RealCoreWindows, ASubWindowClosedDuringACoreCallEndsTheCallQuietly)
{
    WindowInstance* main = startMain();
    await(main->tavrixWinManager().newFileTransfer("123"));
    // The bindings must be up before the call is made, or there would be nothing in flight to
    // interrupt.
    ASSERT_TRUE(runUntil([&] {
        WindowInstance* sub = process->instance(1);
        return sub && sub->core().platformFFI() && sub->core().platformFFI()->hasBindings();
    }));
    // The pointer turns null when closing deletes the instance, where a plain pointer would
    // dangle.
    const QPointer<WindowInstance> sub = process->instance(1);
    // Not awaited here, so the call is still open when its window closes.
    auto asked = sub->core().platformFFI()->ffiBind().mainGetOption("custom-rendezvous-server");

    ASSERT_TRUE(closeWindow(1));
    // The caller gets TaskCancelled instead of waiting forever for an answer whose window is gone.
    EXPECT_THROW(await(std::move(asked)), TaskCancelled);
    // The main window's own core calls go on.
    EXPECT_NO_THROW(await(main->core().platformFFI()->ffiBind().mainGetOption("custom-rendezvous-server")));
}

} // namespace
