// A process with a main window and terminal windows over the stand-in core's real shells.
#pragma once

#include "async_test_helper.h"
#include "standin_window_fixture.h"

#include "common/object_registry.h"
#include "core/platform_ffi.h"
#include "desktop/pages/terminal_page.h"
#include "desktop/pages/terminal_tab_page.h"
#include "generated_bridge/tavrix_impl.h"
#include "instance/tab_framework.h"
#include "instance/terminal_window.h"
#include "instance/window_instance.h"
#include "models/desktop_tab_controller.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/terminal_connection_manager.h"
#include "models/terminal_model.h"
#include "platform/multi_window_facility.h"
#include "platform/terminal/terminal_view.h"
#include "platform/terminal/vterm_emulator.h"
#include "utils/tavrix_multi_window_manager.h"

#include "standin_control.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace terminal_testing {

using Json = nlohmann::ordered_json;
using testing_support::await;
using testing_support::runUntil;

class TerminalWindow : public testing_support::StandinWindowFixture {
protected:
    void SetUp() override
    {
        // The shells start from the test's own home: no start-up files of this machine's user.
        m_home = qgetenv("HOME");
        qputenv("HOME", home.path().toLocal8Bit());
        StandinWindowFixture::SetUp();
        installTabFramework(pages);
        installTerminalWindow(pages);
        startProcess();
    }

    void TearDown() override
    {
        StandinWindowFixture::TearDown();
        qputenv("HOME", m_home);
    }

    // The terminal window of the first terminal connection, its first tab's page made.
    WindowInstance* openTerminal(WindowInstance& main, const QString& peerId = "peer1")
    {
        await(main.tavrixWinManager().newTerminal(peerId));
        WindowInstance* found = nullptr;
        EXPECT_TRUE(runUntil([&] {
            for (const int id : process->facility().getAllSubWindowIds()) {
                WindowInstance* sub = process->instance(id);
                if (sub && sub->objects().isRegistered<TerminalTabPage>() &&
                    tabs(*sub).controller()->length() > 0)
                    found = sub;
            }
            return found != nullptr;
        }));
        return found;
    }

    static TerminalTabPage& tabs(WindowInstance& window) { return window.objects().find<TerminalTabPage>(); }
    static TerminalPage* page(WindowInstance& window, const QString& key) { return tabs(window).pageOf(key); }
    static QStringList keys(WindowInstance& window)
    {
        QStringList list;
        for (const TabInfo& tab : tabs(window).controller()->state().tabs)
            list << tab.key;
        return list;
    }

    // Every line of the terminal, scroll-back first, trailing blanks dropped.
    static QStringList lines(const TerminalPage& page) { return lines(*page.model()); }
    static QStringList lines(const TerminalModel& model)
    {
        const VtermEmulator& emulator = *model.vterm();
        QStringList all;
        for (int line = 0; line < emulator.lineCount(); ++line)
            all << emulator.lineText(line, 0, emulator.columns()).trimmed();
        return all;
    }
    static bool showsLine(const TerminalPage& page, const QString& text)
    {
        return lines(page).contains(text);
    }
    static bool shows(const TerminalPage& page, const QString& text)
    {
        return lines(page).join(QLatin1Char('\n')).contains(text);
    }

    // Typed as keys into the page's view; "\r" is the Return key.
    static void type(TerminalPage& page, const QString& text)
    {
        for (const QChar c : text) {
            const bool enter = c == QLatin1Char('\r');
            QKeyEvent press(QEvent::KeyPress, enter ? Qt::Key_Return : Qt::Key_unknown, Qt::NoModifier,
                            enter ? QStringLiteral("\r") : QString(c));
            QCoreApplication::sendEvent(page.view(), &press);
        }
    }

    // The shell of the page answers (its terminal is open and its prompt came).
    static void rightClick(QWidget* view)
    {
        const QPointF at(5, 5);
        QMouseEvent press(QEvent::MouseButtonPress, at, view->mapToGlobal(at), Qt::RightButton,
                          Qt::RightButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, view->mapToGlobal(at), Qt::RightButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &release);
    }

    static bool ready(const TerminalPage& page)
    {
        return runUntil([&] { return page.model()->opened() && page.model()->viewReady(); });
    }

    // Runs a command and waits for a line it prints.
    static bool run(TerminalPage& page, const QString& command, const QString& line)
    {
        type(page, command + QStringLiteral("\r"));
        const bool shown = runUntil([&] { return showsLine(page, line); });
        if (!shown)
            ADD_FAILURE() << "the screen:\n"
                          << lines(page).join(QLatin1Char('\n')).trimmed().right(600).toStdString();
        return shown;
    }

    static std::size_t callCount(const std::string& op, const QUuid& session)
    {
        // Removed tabs' pages go on deferred deletion, which a nested loop does not run by itself.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::size_t count = 0;
        for (const Json& args : callsOf(op))
            count += args.at("sessionId") == idText(session);
        return count;
    }

private:
    QByteArray m_home;
};

} // namespace terminal_testing
