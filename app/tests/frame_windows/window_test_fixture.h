// One process of windows over the fake core, with stand-in pages that answer calls like a tab page would.
#pragma once

#include "async_test_helper.h"
#include "fake_core.h"
#include "qt_printers.h"

#include "instance/window_process.h"
#include "platform/multi_window_facility.h"
#include "platform/window_frame.h"

#include <QSet>

#include <gtest/gtest.h>

using testing_support::await;
using testing_support::drainEvents;
using testing_support::runUntil;

// Runs a WindowProcess over a fake core so tests can watch which calls reach which window. SetUp()
// gives the five page kinds one shared factory, which installs a recording call handler instead of
// building a widget. A test calls startProcess() first, because process and main are null until
// then, and waits with waitForPage() before calling a sub-window. Handlers write into maps keyed
// by window id, which the tests read.
class WindowProcessTest : public testing::Test {
protected:
    void SetUp() override
    {
        const auto page = [this](WindowContext& window, const nlohmann::ordered_json& params) -> QWidget* {
            // Seeds the peer set from the creation parameters, so "active_session" answers true
            // for that id without a "new_" call.
            if (const auto id = params.find("id"); id != params.end() && id->is_string())
                peers[window.windowId()].insert(QString::fromStdString(id->get<std::string>()));
            installPage(window);
            return nullptr;
        };
        pages.remoteScreen = page;
        pages.fileTransferScreen = page;
        pages.viewCameraScreen = page;
        pages.portForwardScreen = page;
        pages.terminalScreen = page;
    }

    void startProcess(QStringList args = {})
    {
        process = std::make_unique<WindowProcess>(pages, fakeCoreFactory(core), links);
        QObject::connect(process.get(), &WindowProcess::programEnded, [this] { ended = true; });
        main = process->startInstance(args);
        // Returns once the core knows the "main" app type and the window's opacity has reached
        // 1.0.
        runUntil([this] { return core->appTypes.contains("main") && mainStarted(); });
    }

    bool mainStarted() const { return main->windowManager().opacity() == 1.0; }

    MultiWindowFacility& facility() { return process->facility(); }
    TavrixMultiWindowManager& manager() { return main->tavrixWinManager(); }

    // Waits until the sub-window's page answers calls.
    void waitForPage(int windowId)
    {
        runUntil([&] { return ready.contains(windowId); });
    }

    void installPage(WindowContext& window)
    {
        const int id = window.windowId();
        // The id is captured by value, so the handler does not depend on the window reference
        // after this call.
        window.setMethodHandler(
            [this, id](QString method, WindowCallValue argument, int) -> QCoro::Task<WindowCallValue> {
                const QString text = windowCallText(argument);
                received[id].append(method);
                // Logged before any answer is chosen, so methods without a special reply are
                // recorded too, as "3:new_x" for window 3.
                log.append(QStringLiteral("%1:%2").arg(id).arg(method));
                if (method == QLatin1String("active_session"))
                    co_return peers[id].contains(text);
                if (method == QLatin1String("active_display_session"))
                    co_return false;
                // The argument must be JSON with a string "id"; parse() or at() throws otherwise.
                // The reply is the empty value below.
                if (method.startsWith(QLatin1String("new_"))) {
                    const auto json = nlohmann::ordered_json::parse(text.toStdString());
                    peers[id].insert(QString::fromStdString(json.at("id").get<std::string>()));
                    arguments[id].append(text);
                }
                if (method == QLatin1String("get_remote_list"))
                    co_return QStringList(peers[id].values()).join(QLatin1Char(','));
                co_return WindowCallValue{};
            });
        // Set after the handler is in place, so waitForPage() cannot return too early.
        ready.insert(id);
    }

    std::shared_ptr<FakeCoreState> core = std::make_shared<FakeCoreState>();
    WindowPages pages;
    LinkChannel* links = nullptr;
    std::unique_ptr<WindowProcess> process;
    WindowInstance* main = nullptr;
    bool ended = false;
    QSet<int> ready;
    QMap<int, QStringList> received;
    QStringList log;
    QMap<int, QStringList> arguments;
    QMap<int, QSet<QString>> peers;
};
