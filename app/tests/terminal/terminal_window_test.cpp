// Terminal windows over the stand-in core: real shells, shared sessions, the tab rules and the close
// paths with their persistence rule.
#include "terminal_window_fixture.h"

#include "clipboard_access.h"
#include "log_capture.h"

#include <QDir>
#include <QKeyEvent>

using namespace terminal_testing;

namespace {

// With VESKARA_TERMINAL_SHOTS set to a folder, the window is saved there as `name`.png for a look.
void shot(WindowInstance& window, const QString& name)
{
    // An unset variable reads as an empty string, so an ordinary run takes no picture. The result
    // of save is not looked at: a folder that cannot be written fails no test.
    const QString folder = qEnvironmentVariable("VESKARA_TERMINAL_SHOTS");
    if (!folder.isEmpty() && window.frame())
        window.frame()->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

// Sends a key without text, for shortcuts; typed characters go through type(). sendEvent delivers
// before it returns, so a caller can check at once whatever the handler changes synchronously.
void press(QWidget* target, int key, Qt::KeyboardModifiers mods, bool autoRepeat = false)
{
    QKeyEvent event(QEvent::KeyPress, key, mods, QString(), autoRepeat);
    QCoreApplication::sendEvent(target, &event);
}

} // namespace

// One window goes through its whole life here, and the steps build on each other: the second tab
// needs the first one's session, and the last part needs the second tab gone, so that the end of
// terminal 1 is also the end of the window.
TEST_F(TerminalWindow, AShellAnswersTypedCommandsFollowsTheSizeAndEndsWithItsExitCode)
{
    WindowInstance* main = startMain();
    WindowInstance* window = openTerminal(*main);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(keys(*window), QStringList{"peer1_1"});
    TerminalPage* first = page(*window, "peer1_1");
    ASSERT_TRUE(ready(*first));
    // Taken while the page is there; the checks after the tabs' ends reach the terminal models
    // through it.
    const auto session = first->ffi();
    EXPECT_EQ(session->connType(), ConnType::terminal);
    EXPECT_EQ(session->ffiModel().pi->displaysCount.value(), 0) << "a terminal's peer has no displays";
    // The echoed command line contains $((6*7)) and never 42, so a line that reads exactly 42 can
    // only come from a shell that evaluated it. The other echo commands with sums work the same
    // way.
    EXPECT_TRUE(run(*first, "echo $((6*7))", "42"));

    window->frame()->resize(700, 400);
    const VtermEmulator& emulator = *first->model()->vterm();
    // The new size must have reached the emulator before its rows and columns go into the expected
    // text below; read too early, they would be the old ones. stty prints rows first, then
    // columns.
    ASSERT_TRUE(runUntil([&] { return emulator.columns() < 100; }));
    EXPECT_TRUE(
        run(*first, "stty size", QStringLiteral("%1 %2").arg(emulator.rows()).arg(emulator.columns())));
    type(*first, "printf '\\033[1;32mgreen\\033[0m plain\\n'; ls -d /\r");
    // The emulator takes the colour sequences out of the text, so the printed line compares as
    // plain words. The echoed command still has the escapes spelled out between them and does not
    // match as a whole line.
    ASSERT_TRUE(runUntil([&] { return showsLine(*first, "green plain"); }));
    shot(*window, "terminal-output");

    // A second tab of the peer shares the session, shows no "Connecting..." and opens at once.
    const std::size_t added = callsOf("session_add_sync").size();
    press(first->view(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(keys(*window), (QStringList{"peer1_1", "peer1_2"}));
    TerminalPage* second = page(*window, "peer1_2");
    ASSERT_TRUE(ready(*second));
    EXPECT_EQ(second->ffi(), session);
    // The count was taken before the shortcut. Unchanged, it shows that the second terminal opened
    // inside the running session, without another one being added to the core.
    EXPECT_EQ(callsOf("session_add_sync").size(), added);
    auto& manager = window->objects().find<TerminalConnectionManager>();
    EXPECT_EQ(manager.getTerminalCount("peer1"), 2);
    EXPECT_TRUE(run(*second, "echo second-$((1+1))", "second-2"));
    shot(*window, "terminal-two-tabs");

    // The shell's end closes its tab only; the other keeps the session.
    type(*second, "exit 3\r");
    // The tab goes only after the shell's end has come back from the peer, so this has to wait,
    // while the shortcut that added the tab could be checked directly.
    ASSERT_TRUE(runUntil([&] { return keys(*window) == QStringList{"peer1_1"}; }));
    EXPECT_EQ(manager.getTerminalCount("peer1"), 1);
    EXPECT_TRUE(manager.hasConnection("peer1"));
    EXPECT_TRUE(run(*first, "echo still-$((2+2))", "still-4"));

    // A shell ended with a code reports it, and its tab goes; the last tab closes the window.
    const int windowId = window->windowId();
    const std::shared_ptr<TerminalModel> model = session->terminalModels().at(1); // outlives the page
    // Ends terminal 1 from the core's side with code 7, with nothing typed. The answer 1 is
    // asserted first, as the waits below would otherwise run out without showing why.
    ASSERT_EQ(standin_end_terminal(idText(session->sessionId()).c_str(), 1, 7), 1);
    ASSERT_TRUE(runUntil([&] { return lines(*model).contains("Terminal closed with exit code: 7"); }));
    // The window may be destroyed or just hidden for later use, and either counts as closed. It is
    // looked up by the id taken earlier, because the pointer may no longer be valid here.
    EXPECT_TRUE(runUntil(
        [&] { return !process->facility().hasWindow(windowId) || process->facility().isHidden(windowId); }));
}

TEST_F(TerminalWindow, ExitWritesTheCodeIntoTheTerminal)
{
    WindowInstance* main = startMain();
    WindowInstance* window = openTerminal(*main);
    TerminalPage* first = page(*window, "peer1_1");
    ASSERT_TRUE(ready(*first));
    // Written before the tab goes: read it from the model the page held.
    const std::shared_ptr<TerminalModel> model = first->ffi()->terminalModels().at(1);
    // Unlike the test above, the code comes from the shell itself: 3 travels from the typed
    // command through the peer's closing message into the terminal's text.
    type(*first, "exit 3\r");
    ASSERT_TRUE(runUntil([&] { return keys(*window).isEmpty(); }));
    EXPECT_TRUE(lines(*model).contains("Terminal closed with exit code: 3"));
}

TEST_F(TerminalWindow, PersistentTerminalsOutliveTheWindowAndReturnAsTabsWithTheirOutput)
{
    // Set before any window is there. Two tabs are open when the close button is handled below,
    // and nobody is at hand to answer a question about them.
    standin_set_local_option("enable-confirm-closing-tabs", "N");
    WindowInstance* main = startMain();
    WindowInstance* window = openTerminal(*main);
    TerminalPage* first = page(*window, "peer1_1");
    ASSERT_TRUE(ready(*first));
    tabs(*window)._addNewTerminal("peer1");
    TerminalPage* second = page(*window, "peer1_2");
    ASSERT_TRUE(ready(*second));
    // The call flips the option, so it is made once; a second call would turn it back. Both tabs
    // share the session, so this covers the two terminals.
    await(first->ffi()->environment().platformFfi->ffiBind().sessionToggleOption(first->ffi()->sessionId(),
                                                                                 "terminal-persistent"));
    ASSERT_TRUE(run(*second, "echo kept-$((3*3))", "kept-9"));
    // Copied before the window closes. The calls are counted by session id, and the window opened
    // later has a session of its own whose calls must not mix with these.
    const QUuid oldSession = first->ffi()->sessionId();

    // The button's handler only decides whether the window may close; the closing itself is the
    // separate closeWindow step. Between the two, the count shows that no terminal was ended on
    // the peer.
    ASSERT_EQ(await(tabs(*window).handleWindowCloseButton()), std::optional<bool>(true));
    EXPECT_EQ(callCount("session_close_terminal", oldSession), 0u) << "closing the window keeps them all";
    ASSERT_TRUE(closeWindow(window->windowId()));
    EXPECT_GE(callCount("session_close", oldSession), 1u);

    WindowInstance* again = openTerminal(*main);
    ASSERT_NE(again, nullptr);
    // openTerminal returns as soon as one tab is there. The second comes from the peer's list of
    // kept terminals, so the full list has to be waited for before its page is fetched.
    ASSERT_TRUE(runUntil([&] { return keys(*again) == QStringList{"peer1_1", "peer1_2"}; }));
    TerminalPage* restored = page(*again, "peer1_2");
    ASSERT_TRUE(ready(*restored));
    EXPECT_TRUE(runUntil([&] { return showsLine(*restored, "kept-9"); })) << "the kept output is replayed";
    EXPECT_TRUE(run(*restored, "echo back-$((5*5))", "back-25"));
    // The restored ids are 1 and 2, so the next new tab gets 3 and cannot collide with a kept
    // terminal.
    EXPECT_EQ(tabs(*again).nextTerminalId(), 3);
}

TEST_F(TerminalWindow, ClosingTabsFollowsThePersistenceRule)
{
    WindowInstance* main = startMain();
    WindowInstance* window = openTerminal(*main);
    TerminalTabPage& rules = tabs(*window);
    ASSERT_TRUE(ready(*page(*window, "peer1_1")));
    rules._addNewTerminal("peer1");
    ASSERT_TRUE(ready(*page(*window, "peer1_2")));
    const auto session = page(*window, "peer1_1")->ffi();
    const QUuid sessionId = session->sessionId();
    await(
        session->environment().platformFfi->ffiBind().sessionToggleOption(sessionId, "terminal-persistent"));

    // A cancelled note keeps the tab and sends nothing.
    TerminalWindowServices& services = rules.services();
    int notes = 0;
    // An answer of true means the note was cancelled, which stops the close. The function holds a
    // reference to the local counter, so it must not stay installed beyond this test.
    services.auditNoteCancelled = [&notes](QString) -> QCoro::Task<bool> {
        ++notes;
        co_return true;
    };
    await(rules._closeTab("peer1_2"));
    EXPECT_EQ(notes, 1);
    EXPECT_EQ(keys(*window).size(), 2);
    // An empty function takes the hook out again. Left in place, it would cancel the closes below
    // as well.
    services.auditNoteCancelled = {};

    // Persistent and two tabs: the closed one ends on the peer; the last one stays there.
    await(rules._closeTab("peer1_2"));
    EXPECT_EQ(keys(*window), QStringList{"peer1_1"});
    EXPECT_EQ(callCount("session_close_terminal", sessionId), 1u);
    await(rules._closeTab("peer1_1"));
    // Still 1, the call for peer1_2: closing the last tab of a persistent session sends no end for
    // its terminal, so that it can be picked up again later.
    EXPECT_EQ(callCount("session_close_terminal", sessionId), 1u);
    // Each poll of callCount first runs the deferred deletions, so the removed page is really
    // destroyed while this waits. The session is then closed once, although two tabs had used it.
    EXPECT_TRUE(runUntil([&] { return callCount("session_close", sessionId) == 1; }));
}

TEST_F(TerminalWindow, TheWindowsTabRulesShortcutsAndCalls)
{
    WindowInstance* main = startMain();
    WindowInstance* window = openTerminal(*main);
    TerminalTabPage& rules = tabs(*window);
    auto controller = rules.controller();
    const int id = window->windowId();
    // Calls the window by its id through the facility, as another window would, and waits for the
    // answer. The last argument, 0, is the calling window's id.
    const auto call = [&](const QString& method, WindowCallValue argument) {
        return await(process->facility().invokeMethod(id, method, std::move(argument), 0));
    };
    call("new_terminal", JsonText{R"({"id":"peer1","terminalId":3})"});
    EXPECT_EQ(keys(*window), (QStringList{"peer1_1", "peer1_3"}));
    // This view gets all the shortcuts that follow, also while another tab is selected: they act
    // on the window's tabs and not on the page that received the key.
    QWidget* view = page(*window, "peer1_3")->view();
    press(view, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(keys(*window).back(), "peer1_4") << "a given id moves the next one on";
    EXPECT_EQ(controller->state().selected, 2);

    // The rows run in order, and each starts from the selection the one before left. With indexes
    // from 0 the path is 2, 2, 1, 0, 0, 0, 0, 2: the arrows stop at both ends instead of wrapping
    // round, and a digit without a tab changes nothing.
    struct Shortcut {
        const char* name;
        int key;
        Qt::KeyboardModifiers mods;
        bool autoRepeat;
        int selectedAfter;
    };
    const Shortcut shortcuts[] = {
        {"alt-right on the last tab", Qt::Key_Right, Qt::AltModifier, false, 2},
        {"alt-left", Qt::Key_Left, Qt::AltModifier, false, 1},
        {"ctrl-1 with the right control", Qt::Key_1, Qt::ControlModifier, false, 0},
        {"alt-left on the first tab", Qt::Key_Left, Qt::AltModifier, false, 0},
        {"a repeated key counts not", Qt::Key_3, Qt::ControlModifier, true, 0},
        {"ctrl-5 with three tabs", Qt::Key_5, Qt::ControlModifier, false, 0},
        {"ctrl-3", Qt::Key_3, Qt::ControlModifier, false, 2},
    };
    for (const Shortcut& row : shortcuts) {
        SCOPED_TRACE(row.name);
        press(view, row.key, row.mods, row.autoRepeat);
        EXPECT_EQ(controller->state().selected, row.selectedAfter);
    }
    // The result tells whether the key was taken, which the selection alone cannot show. Ctrl+5
    // with three tabs is not taken, while Alt+Left on the first tab is, although nothing moves.
    const QKeyEvent ctrl5(QEvent::KeyPress, Qt::Key_5, Qt::ControlModifier);
    EXPECT_FALSE(rules._handleKeyEvent(ctrl5));
    const QKeyEvent altLeft(QEvent::KeyPress, Qt::Key_Left, Qt::AltModifier);
    controller->jumpTo(0);
    EXPECT_TRUE(rules._handleKeyEvent(altLeft));

    EXPECT_EQ(call("active_session", QString("peer1")), WindowCallValue(true));
    EXPECT_EQ(call("active_session", QString("peer2")), WindowCallValue(false));
    controller->jumpTo(1);
    // The title follows the selected tab with a delay, so it is polled; index 1 is peer1_3.
    EXPECT_TRUE(runUntil([&] { return window->windowManager().title().contains("peer1_3"); }));

    // Restores add what is missing, in order, 300 ms apart; the next new id follows the highest.
    call("restore_terminal_sessions", JsonText{R"({"peer_id":"peer1","persistent_sessions":[7,5,1,"6"]})"});
    // Of the four entries, 1 is already open and the text "6" is not a number, so two tabs come on
    // top of the three: 5 first, then 7, although the list names 7 first.
    ASSERT_TRUE(runUntil([&] { return keys(*window).size() == 5; }));
    EXPECT_EQ(keys(*window), (QStringList{"peer1_1", "peer1_3", "peer1_4", "peer1_5", "peer1_7"}));
    EXPECT_EQ(rules.nextTerminalId(), 8);
    LogCapture log;
    call("restore_terminal_sessions", JsonText{R"({"peer_id":"other","persistent_sessions":[1]})"});
    call("restore_terminal_sessions", JsonText{"not json"});
    testing_support::drainEvents();
    EXPECT_TRUE(log.contains("Skip restore: no seed tab for peer other"));
    EXPECT_TRUE(log.contains("Error parsing JSON arguments in _restoreSessions"));
    EXPECT_EQ(keys(*window).size(), 5);

    // Ctrl+Shift+W closes the selected tab while two or more are there.
    controller->jumpTo(4);
    // Index 4 is peer1_7, while the key goes to the view of peer1_3. The selected tab closes, not
    // the one whose view got the key.
    press(view, Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(runUntil([&] { return keys(*window).size() == 4; }));
    EXPECT_FALSE(keys(*window).contains("peer1_7"));
}

TEST_F(TerminalWindow, TabKeysParseAtTheirLastUnderscore)
{
    struct Row {
        const char* key;
        // Empty for a key that must be refused: no peer id before the underscore, no digits after
        // it, or no underscore at all. In ab_cd_2 the peer id keeps its own underscore.
        std::optional<std::pair<QString, int>> parsed;
    };
    const Row rows[] = {
        {"ab_cd_2", std::pair<QString, int>{"ab_cd", 2}},
        {"123456789_10", std::pair<QString, int>{"123456789", 10}},
        {"_2", std::nullopt},
        {"ab_x", std::nullopt},
        {"nounderscore", std::nullopt},
        {"peer_", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        const auto parsed = TerminalTabPage::_parseTabKey(row.key);
        // Must be an assertion: the checks below read both optionals, which is only valid when
        // both hold a value.
        ASSERT_EQ(parsed.has_value(), row.parsed.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->peerId, row.parsed->first);
            EXPECT_EQ(parsed->terminalId, row.parsed->second);
        }
    }
}

TEST_F(TerminalWindow, ThePagePadsToWholeRowsCopiesAndPastesAndFocusesOnlyWhenSelected)
{
    // 29 rows of 17 fit into 500 and take 493. The 7 left over are split into 3.5 above and 3.5
    // below, and the sides stay at 5.
    EXPECT_EQ(TerminalPage::calculatePadding(500, 17), QMarginsF(5, 3.5, 5, 3.5));
    // Without a usable cell height, or with less room than one row, there is nothing to divide,
    // and the default padding is used. The NaN height matters because every ordinary comparison
    // with it is false.
    for (const auto& [height, cell] : std::vector<std::pair<double, std::optional<double>>>{
             {500, std::nullopt}, {0, 17.0}, {500, 0.0}, {10, 17.0}, {std::nan(""), 17.0}})
        EXPECT_EQ(TerminalPage::calculatePadding(height, cell), TerminalPage::kDefaultPadding) << height;

    WindowInstance* main = startMain();
    WindowInstance* window = openTerminal(*main);
    TerminalPage* first = page(*window, "peer1_1");
    ASSERT_TRUE(ready(*first));
    const auto focused = [](const TerminalPage* page) { return page->view()->hasFocus(); };
    ASSERT_TRUE(run(*first, "echo copy-me", "copy-me"));

    TerminalModel& model = *first->model();
    const VtermEmulator& emulator = *model.vterm();
    // Searches upwards from the last line. The typed command shares its line with the prompt and
    // is not equal to the printed text, so the search stops at the output.
    int line = emulator.lineCount() - 1;
    while (line > 0 && emulator.lineText(line, 0, emulator.columns()).trimmed() != "copy-me")
        --line;
    // The end cell belongs to the selection: columns 0 to 6 are the seven characters of copy-me.
    model.terminalController().setSelection({line, 0}, {line, 6});
    // Emptied first, so that the text found afterwards can only come from the click.
    setClipboardText(QString());
    rightClick(first->view());
    EXPECT_EQ(clipboardText(), "copy-me");
    EXPECT_FALSE(model.terminalController().hasSelection());
    // The first click used up the selection, so the same click now pastes. Its input reaches the
    // core later, hence the count to wait against.
    const std::size_t sent = callsOf("session_send_terminal_input").size();
    rightClick(first->view());
    ASSERT_TRUE(runUntil([&] { return callsOf("session_send_terminal_input").size() > sent; }));
    // Bracketed: the shell asked for it.
    EXPECT_EQ(callsOf("session_send_terminal_input").back().at("data"), "\x1b[200~copy-me\x1b[201~");

    // A tab added in the background does not take the focus; selected, it does.
    auto controller = tabs(*window).controller();
    tabs(*window)._addNewTerminal("peer1");
    TerminalPage* second = page(*window, "peer1_2");
    ASSERT_TRUE(ready(*second));
    controller->jumpTo(0);
    EXPECT_TRUE(runUntil([&] { return focused(first); }));
    EXPECT_FALSE(focused(second));
    controller->jumpTo(1);
    EXPECT_TRUE(runUntil([&] { return focused(second); }));
    EXPECT_GE(first->view()->padding().top(), 0.0);
    model.terminalController().setSelection({line, 0}, {line, 3});
    shot(*window, "terminal-selection");
}

TEST_F(TerminalWindow, RefusedDelayedAndBadAnswersFromThePeerAreShownOrLogged)
{
    // Must be set before the window opens, because the first tab asks for its shell right away.
    standin_set_terminal_behaviour(R"({"refuse_open":"no shells here"})");
    WindowInstance* main = startMain();
    WindowInstance* window = openTerminal(*main);
    TerminalPage* first = page(*window, "peer1_1");
    ASSERT_TRUE(runUntil([&] { return shows(*first, "Failed to open terminal: no shells here"); }));
    EXPECT_FALSE(first->model()->opened());

    // Replaces the refusal, so the second terminal of the same session opens, only 300 ms later.
    // One refused terminal does not keep the session from opening others.
    standin_set_terminal_behaviour(R"({"open_delay_ms":300})");
    tabs(*window)._addNewTerminal("peer1");
    TerminalPage* second = page(*window, "peer1_2");
    ASSERT_TRUE(ready(*second));
    const std::string sessionId = idText(second->ffi()->sessionId());
    ASSERT_EQ(standin_terminal_error(sessionId.c_str(), 2, "disk full"), 1);
    ASSERT_TRUE(runUntil([&] { return shows(*second, "Terminal error: disk full"); }));

    LogCapture log;
    // Each event travels as JSON text inside an array, as the session's own events do. One is no
    // object; the others have an id that is no number, an unknown type, a value past a byte, an
    // object as data and a number as success.
    for (const char* event :
         {R"("not an object")", R"({"name":"terminal_response","type":"opened","terminal_id":"x3"})",
          R"({"name":"terminal_response","type":"nonsense","terminal_id":2})",
          R"({"name":"terminal_response","type":"data","terminal_id":2,"data":[1,300]})",
          R"({"name":"terminal_response","type":"data","terminal_id":2,"data":{"a":1}})",
          R"({"name":"terminal_response","type":"opened","terminal_id":2,"success":1})"}) {
        const Json item = Json::array({0, event});
        ASSERT_EQ(standin_post_session_item(sessionId.c_str(), item.dump().c_str()), 1);
    }
    // The items are only queued so far; the log can be read once the event loop has handled them.
    settle();
    EXPECT_TRUE(log.contains("Failed to parse terminal_id as integer"));
    EXPECT_TRUE(log.contains("Failed to process terminal data"));
    EXPECT_TRUE(log.contains("Unknown data type"));
    EXPECT_TRUE(log.contains("Unexpected success type"));
    // Terminal 2 was the target of most of these events, and its shell still takes input and
    // prints.
    EXPECT_TRUE(run(*second, "echo alive", "alive"));
}

TEST_F(TerminalWindow, AWindowClosingWhileOutputStreamsEndsCleanly)
{
    WindowInstance* main = startMain();
    WindowInstance* window = openTerminal(*main);
    TerminalPage* first = page(*window, "peer1_1");
    ASSERT_TRUE(ready(*first));
    const QUuid sessionId = first->ffi()->sessionId();
    // head ends the stream after 20,000,000 bytes, so the command stays finite, yet there is far
    // more output than the first lines waited for below.
    type(*first, "yes streaming | head -c 20000000\r");
    ASSERT_TRUE(runUntil([&] { return showsLine(*first, "streaming"); }));
    ASSERT_TRUE(closeWindow(window->windowId()));
    EXPECT_TRUE(runUntil([&] { return callCount("session_close", sessionId) >= 1; }));
    // Lets events that were still queued for the closed window arrive while the test is running,
    // where a late one that touches a destroyed object would show.
    settle();
}
