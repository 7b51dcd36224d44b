/*
 * Checks what happens to a pending call between windows when one side is destroyed before the
 * answer arrives. The fixture starts the process, opens one remote desktop window and waits for
 * its page. Each test then installs a message handler that parks on a gate, closes that window,
 * and only afterwards opens the gate. A closed caller must end in TaskCancelled, a closed callee
 * in a MultiWindowError for whoever asked.
 */
#include "window_test_fixture.h"

#include "gate.h"

#include "common/lifetime_guard.h"
#include "common/window_option_keys.h"

namespace {

// Windows that close while one of their tasks waits on another window.
class WindowLifetime : public WindowProcessTest {
protected:
    void SetUp() override
    {
        WindowProcessTest::SetUp();
        startProcess();
        core->localOptions[WindowOptionKey::kEnableOpenNewConnectionsInTabs] = "N";
        await(main->tavrixWinManager().newRemoteDesktop("111"));
        remote = main->tavrixWinManager().windowsOf(WindowType::RemoteDesktop).value(0, -1);
        ASSERT_NE(remote, -1);
        waitForPage(remote);
    }

    // Closes a sub-window for real and waits until its instance is deleted.
    void closeWindow(int windowId)
    {
        // QPointer turns null when the instance is destroyed, which gives the wait below something
        // to watch.
        const QPointer<WindowInstance> instance = process->instance(windowId);
        // With preventClose on, closing a frame only hides it, so it is lifted first.
        facility().setPreventClose(windowId, false);
        facility().close(windowId);
        // Outside a running event loop, deferred deletions wait to be asked for.
        ASSERT_TRUE(runUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return instance.isNull();
        }));
    }

    int remote = -1;
    Gate gate;
};

TEST_F(WindowLifetime, ACallerWhoseWindowClosesWhileTheCalleeAnswersEndsQuietly)
{
    bool asked = false;
    facility().setMethodHandler(MultiWindowFacility::kMainWindowId,
                                [&](QString, WindowCallValue, int) -> QCoro::Task<WindowCallValue> {
                                    asked = true;
                                    co_await gate.wait();
                                    co_return JsonText{QStringLiteral("[]")};
                                });
    auto coords = process->instance(remote)->tavrixWinManager().getOtherRemoteWindowCoordsFromMain();
    // The close must come after the handler has parked on the gate; otherwise no call would be in
    // flight.
    ASSERT_TRUE(runUntil([&] { return asked; }));
    closeWindow(remote);
    gate.open();
    EXPECT_THROW(await(std::move(coords)), TaskCancelled);
}

TEST_F(WindowLifetime, ACalleeWhoseWindowClosesWhileAnsweringFailsTheCall)
{
    WindowInstance* callee = process->instance(remote);
    bool asked = false;
    facility().setMethodHandler(remote,
                                [&, callee](QString, WindowCallValue, int) -> QCoro::Task<WindowCallValue> {
                                    LifetimeGuard guard(callee);
                                    asked = true;
                                    co_await gate.wait();
                                    // The instance is gone by the time the gate opens, so this
                                    // throws and the answer below is not given.
                                    guard.check();
                                    co_return false;
                                });
    auto answer = main->tavrixWinManager().newRemoteDesktop("111");
    ASSERT_TRUE(runUntil([&] { return asked; }));
    closeWindow(remote);
    gate.open();
    try {
        await(std::move(answer));
        ADD_FAILURE() << "no failure";
    } catch (const MultiWindowError& error) {
        EXPECT_EQ(std::string(error.what()), "window 1 closed while answering \"active_session\"");
    }
}

} // namespace
