// The session's login, elevation and notice dialogs in a remote window over the stand-in peer: each in
// its tab's page, driven by keys and clicks as a user would.
#include "remote_window_fixture.h"

#include "common/secret_masking.h"
#include "generated_bridge/tavrix_impl.h"
#include "id_api_test_server.h"
#include "log_capture.h"
#include "widgets/audit_dialog.h"
#include "widgets/dialog_text_field.h"
#include "widgets/password_widget.h"
#include "widgets/session_notices.h"
#include "widgets/setting_widgets.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>

namespace {

using namespace remote_testing;

// Sends the press and release straight to the target with sendEvent, so the handlers have run when
// this returns and the target needs no focus. A line edit inserts the event's text, not the key
// code; keys such as Escape need only the code.
void keyClick(QWidget* target, int key, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &release);
}

void keyClicks(QWidget* target, const QString& text)
{
    // Qt's key codes for A to Z follow each other, so 'p' gives Key_A + 15, which is Key_P.
    // Digits, blank and '-' have codes equal to their characters ('6' is Key_6). This holds for
    // ASCII text only. Case travels in the text, since no Shift modifier is set.
    for (const QChar c : text)
        keyClick(target, c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : c.unicode(), QString(c));
}

// Tests that need a special peer call configure() before openPeer(), then work on the page through
// findIn, typeInto and press. An ASSERT inside one of these helpers leaves only the helper; the
// test itself goes on.
class SessionDialogsInWindow : public RemoteWindow {
protected:
    // `peers` is placed inside "remote_peers" after the "*" entry, so it must hold at least one
    // entry. `more` lands at the top level and must begin with its own comma, as in `, "printers":
    // [...]`.
    void configure(const char* peers, const char* more = "")
    {
        QFile config(QDir(home.path()).filePath("standin-config.json"));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The first "}" closes "remote_peers" and the last one the whole document. The file is
        // flushed and closed when `config` goes out of scope, so the text is on disk once this
        // method returns.
        config.write(
            QByteArray(R"({"remote_peers": {"*": {"fps": 0, "displays": [{"x": 0, "y": 0, "width": 64,
            "height": 32}]}, )") +
            peers + "}" + more + "}");
    }

    // The remote window with the first tab's page made (the peer may still be asking).
    WindowInstance* openPeer(const QString& peerId)
    {
        WindowInstance* main = startMain();
        await(main->tavrixWinManager().newRemoteDesktop(peerId));
        // The checks run from the outside in: the window instance, its registered tab state, then
        // the page. Each one guards the next, so pageOf is not asked about a window that has no
        // tabs yet.
        EXPECT_TRUE(runUntil([&] {
            WindowInstance* sub = process->instance(1);
            return sub && sub->objects().isRegistered<ConnectionTabPageState>() && pageOf(*sub, peerId);
        }));
        return process->instance(1);
    }

    // Waits for a visible child of the page with this object name. After a timeout the last result
    // is still returned: null when nothing has the name, or a widget that exists but is hidden. A
    // non-null result therefore proves existence, not visibility.
    template <typename T> static T* findIn(QWidget& page, const QString& name)
    {
        T* found = nullptr;
        runUntil([&] {
            // A widget dropped with deleteLater stays in the tree until this event is delivered.
            // Without it, a field of a dialog just closed could be found in place of the new one
            // with the same name.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            found = page.findChild<T*>(name);
            return found && found->isVisible();
        });
        return found;
    }

    // The name belongs to the outer widget; the keys go to the line edit inside it. Existing text
    // is not cleared, so a second call adds to the first.
    static void typeInto(QWidget& page, const QString& field, const QString& text)
    {
        auto* widget = findIn<QWidget>(page, field);
        ASSERT_NE(widget, nullptr) << field.toStdString();
        QLineEdit* edit = widget->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        keyClicks(edit, text);
    }

    // Looks the button up by object name. click() runs the connected slots at once but does
    // nothing on a disabled button; settle() then lets the work they queued proceed before the
    // caller looks at the result.
    static void press(QWidget& page, const QString& button)
    {
        auto* found = findIn<QPushButton>(page, button);
        ASSERT_NE(found, nullptr) << button.toStdString();
        found->click();
        settle();
    }

    static void post(const RemotePage& page, const Json& event)
    {
        // The event is encoded twice: the item is an array of 0 and a string that itself holds the
        // event's JSON, not a nested object.
        const Json item = Json::array({0, event.dump()});
        ASSERT_EQ(standin_post_session_item(idText(page.ffi()->sessionId()).c_str(), item.dump().c_str()), 1);
        settle();
    }

    // For a person to look at: VESKARA_TEST_SHOTS names the folder.
    static void shot(WindowInstance& window, const QString& name)
    {
        // Without the variable nothing is rendered. The result of save() is ignored, so a missing
        // folder does not fail a test.
        if (qEnvironmentVariableIsSet("VESKARA_TEST_SHOTS"))
            window.frame()->grab().save(qEnvironmentVariable("VESKARA_TEST_SHOTS") + "/" + name + ".png");
    }
};

// Walks through a whole login: password, two-factor code, then the peer information. What was sent
// is read from the call log at the end, because the dialogs are gone by then.
TEST_F(SessionDialogsInWindow, PasswordThenCodeThenPicture)
{
    configure(R"("peer1": {"password": "pw", "2fa_code": "123456", "trusted_devices": true})");
    // Capturing starts before the peer is opened, so the log checks at the end cover the whole
    // login.
    LogCapture log;
    WindowInstance* remote = openPeer("peer1");
    RemotePage& page = *pageOf(*remote, "peer1");
    // Blanks around the password are not sent.
    typeInto(page, "password", " pw ");
    shot(*remote, "password-dialog");
    press(page, "OK");

    ASSERT_NE(findIn<QWidget>(page, "code"), nullptr);
    QWidget* dialog = page.findChild<QWidget*>("code");
    // Climbs from the code field to the dialog around it, so that the OK button and check box
    // below belong to this dialog and not to another one in the page. The loop ends with null if
    // there is no such ancestor.
    while (dialog && !dialog->inherits("CustomAlertDialog"))
        dialog = dialog->parentWidget();
    ASSERT_NE(dialog, nullptr);
    auto* ok = dialog->findChild<QPushButton*>("OK");
    ASSERT_NE(ok, nullptr);
    ASSERT_NE(dialog->findChild<QCheckBox*>(), nullptr) << "Trust this device is offered";
    // Five of the six digits: OK must stay disabled until the sixth, sent on its own below,
    // completes the code.
    typeInto(page, "code", "12345");
    EXPECT_FALSE(ok->isEnabled());
    keyClick(page.findChild<QWidget*>("code")->findChild<QLineEdit*>(), Qt::Key_6, "6");
    EXPECT_TRUE(ok->isEnabled());
    shot(*remote, "two-factor-dialog");
    dialog->findChild<QCheckBox*>()->click();
    ok->click();
    ASSERT_TRUE(runUntil([&] { return page.ffi()->ffiModel().pi->isSet.value(); }));
    // One login with "pw" shows that " pw " was trimmed before the call, not refused and sent
    // again.
    const auto logins = callsOf("session_login");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].at("password"), "pw");
    EXPECT_EQ(callsOf("session_send2fa").at(0).at("trustThisDevice"), true);
    EXPECT_FALSE(log.contains("123456")) << "the code is never logged";
    // Searches for the start of the text as typed, with its leading blank.
    EXPECT_FALSE(log.contains(" pw")) << "nor the password";
}

// Follows the OS account from the dialog into the peer options, and checks the order of the calls
// and how the password lies on disk.
TEST_F(SessionDialogsInWindow, RememberedOsAccountIsStoredBeforeTheLogin)
{
    configure(R"("peer1": {"os_login": {"username": "admin", "password": "s3cret"}, "remember": true})");
    WindowInstance* remote = openPeer("peer1");
    RemotePage& page = *pageOf(*remote, "peer1");
    // An empty user name is refused in the field; typing removes the error.
    press(page, "OK");
    auto* user = findIn<DialogTextField>(page, "osUsername");
    ASSERT_NE(user, nullptr);
    ASSERT_NE(user->errorLine(), nullptr);
    EXPECT_EQ(user->errorLine()->text(), "Empty Username");
    typeInto(page, "osUsername", "admin");
    // The field is looked up on every turn instead of through `user`, so the check also holds if
    // the dialog rebuilds it.
    EXPECT_TRUE(runUntil([&] {
        auto* field = page.findChild<DialogTextField*>("osUsername");
        return field && !field->errorLine()->isVisible();
    }));
    typeInto(page, "osPassword", "s3cret");
    shot(*remote, "os-login-dialog");
    press(page, "OK");
    ASSERT_TRUE(runUntil([&] { return page.ffi()->ffiModel().pi->isSet.value(); }));

    std::vector<std::string> order;
    // callsOf returns the calls of one operation and cannot show the order between different ones,
    // so the whole log is read here. The returned text belongs to the caller: it is copied, then
    // given back with standin_free_text.
    for (const Json& call : Json::parse([] {
             char* text = standin_call_log();
             std::string copy = text;
             standin_free_text(text);
             return copy;
         }())) {
        const std::string op = call.at("op");
        if (op == "session_login")
            order.push_back(op);
        // The toolbar stores its own peer options; only the account's matter here.
        if (op == "session_peer_option" && call.at("args").at("name").get<std::string>().starts_with("os-"))
            order.push_back(call.at("args").at("name").get<std::string>());
    }
    // Comparing the whole list also rules out repeats: each option is stored once and a single
    // login follows.
    EXPECT_EQ(order, (std::vector<std::string>{"os-username", "os-password", "session_login"}));

    // The OS password is sealed at rest, with a key only this user may read.
    const QUuid sessionId = page.ffi()->sessionId();
    TavrixImpl& core = page.ffi()->environment().platformFfi->ffiBind();
    // The core still returns the password in clear, so the file search below tests how it is
    // stored, not whether it was stored.
    EXPECT_EQ(await(core.sessionGetOption(sessionId, "os-password")), std::optional<QString>("s3cret"));
    // Reads every file under the home folder as raw bytes, whatever its format, so a new file that
    // holds the clear password fails the test too.
    QDirIterator files(home.path(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.fileName().endsWith("standin-config.json"))
            continue; // the peer's own account
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains("s3cret")) << file.fileName().toStdString();
    }
    const QFileInfo key(QDir(home.path()).filePath("standin-secret.key"));
    ASSERT_TRUE(key.exists());
    EXPECT_EQ(key.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
}

// Opens a password box in one tab and a retry error in the other, then closes the second tab. The
// first tab's box must outlive both steps.
TEST_F(SessionDialogsInWindow, TwoTabsEachKeepTheirOwnBox)
{
    WindowInstance* remote = openPeer("peer1");
    ASSERT_TRUE(runUntil([&] { return remote->frame()->isVisible(); }));
    RemotePage& first = *pageOf(*remote, "peer1");
    firstFrame(first);
    call(1, "new_remote_desktop", newRemote({{"id", "peer2"}}));
    ASSERT_TRUE(runUntil([&] { return pageOf(*remote, "peer2") != nullptr; }));
    RemotePage& second = *pageOf(*remote, "peer2");
    firstFrame(second);
    // Each box is looked for in its tab shown; the page switch follows the selection on the clock.
    const auto select = [&](const QString& peerId) {
        // findIn waits for isVisible(), which is false for anything in a hidden page, so a tab
        // must be selected before its box can be found.
        tabs(*remote).controller()->jumpToByKey(peerId);
        ASSERT_TRUE(runUntil([&] { return pageOf(*remote, peerId)->isVisible(); }));
    };
    select("peer1");
    post(first,
         {{"name", "msgbox"}, {"type", "input-password"}, {"title", "Password Required"}, {"text", ""}});
    ASSERT_NE(findIn<PasswordWidget>(first, "password"), nullptr);
    select("peer2");
    // Set before the error message that starts the timer. The timer must still be waiting when the
    // tab closes, or the isPending check below fails.
    second.ffi()->ffiModel().reconnectTimeout = 4;
    post(second, {{"name", "msgbox"},
                  {"type", "error"},
                  {"title", "Connection Error"},
                  {"text", "Timeout"},
                  {"hasRetry", "true"}});
    ASSERT_NE(findIn<QPushButton>(second, "OK"), nullptr);
    settle();
    EXPECT_NE(first.findChild<PasswordWidget*>("password"), nullptr) << "the other tab's box left it";
    EXPECT_EQ(second.findChild<PasswordWidget*>("password"), nullptr);

    // The second tab closes while its reconnect timer waits: the timer goes with it.
    const QUuid gone = second.ffi()->sessionId();
    // The session id and the timer handle are copied out now, because `second` and its model must
    // not be used once the tab is closed.
    const std::optional<DeferredRunner::Handle> timer = second.ffi()->ffiModel().reconnectTimer;
    ASSERT_TRUE(timer && remote->clock().isPending(*timer));
    tabs(*remote).controller()->closeBy("peer2");
    ASSERT_TRUE(runUntil([&] { return pageOf(*remote, "peer2") == nullptr; }));
    // The page goes as the window's loop would delete it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The clock belongs to the window, not the page, so it can still be asked about the timer
    // after the page has gone.
    EXPECT_TRUE(runUntil([&] { return !remote->clock().isPending(*timer); }));
    settle();
    std::size_t reconnects = 0;
    // Adds 1 for each reconnect that carries the closed tab's session id; reconnects of the first
    // tab are not counted.
    for (const Json& args : callsOf("session_reconnect"))
        reconnects += args.at("sessionId") == idText(gone);

    EXPECT_EQ(reconnects, 0u);
    EXPECT_NE(first.findChild<PasswordWidget*>("password"), nullptr);
}

// Goes through the chain of prompts: the peer's UAC notice, the elevation request with its field
// checks, and the wait that ends when the peer withdraws.
TEST_F(SessionDialogsInWindow, OnUacThenElevationThenTheWaitGoes)
{
    configure(R"("peer1": {"on_uac_after_ms": 400})");
    LogCapture log;
    WindowInstance* remote = openPeer("peer1");
    RemotePage& page = *pageOf(*remote, "peer1");
    firstFrame(page);
    ASSERT_NE(findIn<QPushButton>(page, "Request Elevation"), nullptr);
    shot(*remote, "on-uac");
    press(page, "Request Elevation");
    shot(*remote, "request-elevation-dialog");
    const QString sid = page.ffi()->sessionId().toString(QUuid::WithoutBraces);
    OverlayDialogManager& dialogs = page.state()->dialogs();
    // Dialog tags are the session id without braces plus a suffix, so existing() tells which of
    // the session's dialogs is open.
    ASSERT_TRUE(dialogs.existing(sid + "-request-elevation"));

    // In the logon mode the user name is checked first, then the password; both go as typed.
    page.findChild<QRadioButton*>("mode:logon")->click();
    settle();
    press(page, "OK");
    EXPECT_EQ(findIn<DialogTextField>(page, "elevationUsername")->errorLine()->text(), "Empty Username");
    typeInto(page, "elevationUsername", " root ");
    // The user name is now filled in, so this second OK gets past its check and stops at the empty
    // password.
    press(page, "OK");
    ASSERT_NE(findIn<PasswordWidget>(page, "elevationPassword")->field()->errorLine(), nullptr);
    typeInto(page, "elevationPassword", "Elev8-pw");
    shot(*remote, "request-elevation-logon");
    press(page, "OK");
    ASSERT_TRUE(dialogs.existing(sid + "-wait-uac"));
    shot(*remote, "wait-uac");
    // The blanks around the user name are kept, unlike those around the login password in
    // PasswordThenCodeThenPicture.
    EXPECT_EQ(callsOf("session_elevate_with_logon").at(0).at("username"), " root ");
    EXPECT_EQ(callsOf("session_elevate_with_logon").at(0).at("password"), "Elev8-pw");
    EXPECT_FALSE(log.contains("Elev8-pw")) << "the administrator's password is never logged";

    // An "on-uac" while the wait shows opens nothing; the peer's withdrawal closes the wait.
    post(page, {{"name", "msgbox"}, {"type", "on-uac"}, {"title", "Prompt"}, {"text", "again"}});
    // post() has already settled, so a dialog opened by the message would be registered by now.
    EXPECT_FALSE(dialogs.existing(sid + "-on-uac"));
    ASSERT_TRUE(runUntil([&] { return !dialogs.existing(sid + "-wait-uac"); }));
}

TEST_F(SessionDialogsInWindow, RelayHintConnectsViaRelay)
{
    configure(R"("peer1": {"relay_hint": {"type": "relay-hint", "text": "Failed"}})");
    WindowInstance* remote = openPeer("peer1");
    RemotePage& page = *pageOf(*remote, "peer1");
    auto* relay = findIn<QPushButton>(page, "Connect via relay");
    ASSERT_NE(relay, nullptr);
    auto* retry = page.findChild<QPushButton*>("Retry");
    ASSERT_NE(retry, nullptr);
    // x() is relative to the parent, so the comparison relies on both buttons sharing one.
    EXPECT_LT(relay->x(), retry->x()) << "relay-hint puts the relay before Retry";
    shot(*remote, "relay-hint");
    relay->click();
    ASSERT_TRUE(runUntil([&] { return page.ffi()->ffiModel().pi->isSet.value(); }));
    // Looks at the last reconnect, the one the click caused, so earlier ones would not matter.
    EXPECT_EQ(callsOf("session_reconnect").back().at("forceRelay"), true);
    EXPECT_EQ(page.ffi()->ffiModel().direct, false);
}

TEST_F(SessionDialogsInWindow, WindowsSessionsAndPrintJob)
{
    // The second argument adds a top-level "printers" list next to the peers, hence its leading
    // comma.
    configure(
        R"("peer1": {"windows_sessions": [{"sid": "s1", "name": "Console"}, {"sid": "s2", "name": "RDP"}]})",
        R"(, "printers": ["A", "B", "C", "D", "E"])");
    WindowInstance* remote = openPeer("peer1");
    RemotePage& page = *pageOf(*remote, "peer1");
    ASSERT_NE(findIn<ComboBox>(page, "comboBox"), nullptr);
    shot(*remote, "windows-sessions");
    // The combo box is left untouched, so the first session of the list, "s1", is the expected
    // answer.
    press(page, "Connect");
    ASSERT_TRUE(runUntil([&] { return page.ffi()->ffiModel().pi->isSet.value(); }));
    EXPECT_EQ(callsOf("session_send_selected_session_id").at(0).at("sid"), "s1");
    firstFrame(page);

    post(page, {{"name", "printer_request"}, {"id", 3}, {"path", "/tmp/job.prn"}});
    auto* list = findIn<QListWidget>(page, "printers");
    ASSERT_NE(list, nullptr);
    // The height agrees with 30 for each printer: 5 * 30 = 150. NoteFieldKeys checks the limits of
    // printerListHeight.
    EXPECT_EQ(list->height(), 150) << "five printers, without the product's own";
    shot(*remote, "print-job");
    press(page, "OK");
    const auto answers = callsOf("session_printer_response");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].at("printerName"), "") << "the default printer's action sends no name";
}

// Needs no peer or window: the field is built without a parent, so the unique_ptr owns it, and the
// keys are sent to it directly.
TEST_F(SessionDialogsInWindow, NoteFieldKeys)
{
    bool escaped = false;
    std::unique_ptr<AuditNoteField> field(buildNoteTextField("ab", [&] { escaped = true; }));
    field->show();
    QTextCursor cursor = field->textCursor();
    cursor.setPosition(1);
    // textCursor() returns a copy, so the move takes effect only when the cursor is set back.
    // Position 1 lies between "a" and "b", where Return must break the line.
    field->setTextCursor(cursor);
    keyClick(field.get(), Qt::Key_Return, "\r");
    EXPECT_EQ(field->toPlainText(), "a\nb");
    keyClick(field.get(), Qt::Key_Escape);
    EXPECT_TRUE(escaped);
    // 256 code points at most; a pair of surrogates counts once and is never split.
    field->setPlainText(QString(255, 'x') + QString::fromUtf8("\xF0\x9F\x98\x80") + "y");
    // The input has 257 code points in 258 UTF-16 units: 255 letters, one surrogate pair and "y".
    // Only "y" is cut, which leaves 257 units. A limit of 256 on the string's length would cut the
    // pair in half.
    EXPECT_EQ(field->toPlainText(), QString(255, 'x') + QString::fromUtf8("\xF0\x9F\x98\x80"));
    // At 30 a row the list is never lower than three rows (90) nor higher than eight (240), so 8
    // and 20 printers give the same height.
    EXPECT_EQ(printerListHeight(0), 90);
    EXPECT_EQ(printerListHeight(8), 240);
    EXPECT_EQ(printerListHeight(20), 240);
}

// Asks to close the window twice: a cancelled note must keep the tab and send nothing, while a
// confirmed one is sent and lets the tab go.
TEST_F(SessionDialogsInWindow, NoteAtTheCloseIsSentAndACancelledOneKeepsTheLastTab)
{
    IdApiTestServer server;
    // The server must run before configure(), because its base URL is written into the
    // configuration.
    ASSERT_NE(server.start(), 0);
    // The queued answer is a JSON string, quotes included; its content "g1" becomes the audit guid
    // that the note must carry.
    server.auditAnswers.push_back({200, "\"g1\""});
    const std::string more =
        R"(, "api_server": ")" + server.baseUrl().toStdString() +
        R"(", "local_options": {"allow-ask-for-note": "Y", "access_token": "Tok-s3cret"})";
    configure(R"("peer1": {"audit": true})", more.c_str());
    LogCapture log;
    WindowInstance* remote = openPeer("peer1");
    RemotePage& page = *pageOf(*remote, "peer1");
    firstFrame(page);
    TavrixImpl& core = page.ffi()->environment().platformFfi->ffiBind();
    const QUuid sessionId = page.ffi()->sessionId();
    // The guid arrives from the server some time after the connection. The note is sent with it,
    // so the window may be closed only once it is known.
    ASSERT_TRUE(runUntil([&] { return !core.sessionGetAuditGuid(sessionId).isEmpty(); }));
    EXPECT_EQ(server.auditRequests.at(0).authorization, "Bearer Tok-s3cret");
    ConnectionTabPageState& state = tabs(*remote);

    // The task is kept and not awaited yet: it finishes only after the note dialog is answered,
    // which the test does below. Awaiting it here would wait for an answer that never comes.
    auto cancelled = state.handleWindowCloseButton();
    ASSERT_NE(findIn<AuditNoteField>(page, "auditNote"), nullptr);
    shot(*remote, "note-at-close");
    press(page, "Cancel");
    EXPECT_EQ(await(std::move(cancelled)), std::optional<bool>(false));
    EXPECT_EQ(state.controller()->length(), 1) << "a cancelled note keeps the last tab";
    EXPECT_TRUE(server.auditNotes.empty());

    // The same question again with a fresh dialog. findIn clears deferred deletions first, so it
    // does not return the cancelled dialog's field.
    auto sent = state.handleWindowCloseButton();
    auto* field = findIn<AuditNoteField>(page, "auditNote");
    ASSERT_NE(field, nullptr);
    field->setPlainText("line one\nline two");
    press(page, "OK");
    EXPECT_EQ(await(std::move(sent)), std::optional<bool>(true));
    ASSERT_EQ(server.auditNotes.size(), 1u);
    // Comparing parsed JSON ignores the order of the members and shows that the line break
    // survives the encoding.
    EXPECT_EQ(Json::parse(server.auditNotes[0].toStdString()),
              Json({{"guid", "g1"}, {"note", "line one\nline two"}}));
    EXPECT_EQ(state.controller()->length(), 0);
    EXPECT_FALSE(log.contains("Tok-s3cret")) << "the token is never logged";
}

// Runs through every way to answer a screenshot. The core is told "0:" plus a path to save, "1" to
// copy and "2" to drop the picture.
TEST_F(SessionDialogsInWindow, ScreenshotIsSavedCopiedOrDropped)
{
    WindowInstance* remote = openPeer("peer1");
    RemotePage& page = *pageOf(*remote, "peer1");
    firstFrame(page);
    QStringList asked;
    std::optional<QString> chosen;
    // Replaces the file dialog. The picker refers to `chosen` and returns its value at that
    // moment, so the test changes the variable between screenshots; an empty optional stands for a
    // cancelled picker.
    remote->sessionUi().setSaveFilePicker(
        [&](QString title, QString name, QString extension) -> QCoro::Task<std::optional<QString>> {
            asked.append(title + " " + name + " " + extension);
            co_return chosen;
        });
    TavrixImpl& core = page.ffi()->environment().platformFfi->ffiBind();
    const QUuid sessionId = page.ffi()->sessionId();
    // Reads the whole call log each time, so the list grows over the test and the sizes waited for
    // below are running totals.
    const auto actions = [] {
        QStringList sent;
        for (const Json& args : callsOf("session_handle_screenshot"))
            sent.append(QString::fromStdString(args.at("action").get<std::string>()));
        return sent;
    };
    // Takes a new screenshot, waits for its dialog and presses the named button.
    const auto take = [&](const QString& button) {
        await(core.sessionTakeScreenshot(sessionId, 0));
        ASSERT_NE(findIn<QPushButton>(page, button), nullptr);
        shot(*remote, "screenshot");
        press(page, button);
    };

    // Saved: the picker opens on a later turn with a dated name, then the core writes the file.
    const QString path = QDir(home.path()).filePath("shot.png");
    chosen = path;
    take("Save as...");
    ASSERT_TRUE(runUntil([&] { return actions().size() == 1; }));
    settle();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(
        QRegularExpression("^Save as\\.\\.\\. screenshot_\\d{10}\\.png png$").match(asked[0]).hasMatch())
        << asked[0].toStdString();
    EXPECT_EQ(actions().back(), "0:" + path);
    EXPECT_FALSE(QImage(path).isNull()) << "a picture was written";

    // The picker cancelled, Copy and Cancel: each answers the core once.
    chosen.reset();
    take("Save as...");
    // Waits for this answer before the next screenshot, so the order of the actions checked below
    // is fixed.
    ASSERT_TRUE(runUntil([&] { return actions().size() == 2; }));
    take("Copy to clipboard");
    take("Cancel");
    ASSERT_TRUE(runUntil([&] { return actions().size() == 4; }));
    // Skips the saved picture. A cancelled picker gives "2", Copy "1" and the Cancel button "2"
    // again.
    EXPECT_EQ(actions().mid(1), QStringList({"2", "1", "2"}));

    // A failed save shows the core's text with only Close.
    chosen = QDir(home.path()).filePath("missing/shot.png");
    // The folder "missing" does not exist, so the core cannot write the file and must report it.
    take("Save as...");
    auto* close = findIn<QPushButton>(page, "Close");
    ASSERT_NE(close, nullptr);
    bool shownText = false;
    for (QLabel* label : page.findChildren<QLabel*>())
        shownText =
            shownText || (label->isVisible() && label->text().startsWith("Failed to save the screenshot"));
    EXPECT_TRUE(shownText);
    EXPECT_EQ(page.findChild<QPushButton*>("OK"), nullptr);
    shot(*remote, "screenshot-error");
    press(page, "Close");
}

TEST_F(SessionDialogsInWindow, ToastsReplaceEachOtherAndCloseOnAClick)
{
    WindowInstance* remote = openPeer("peer1");
    RemotePage& page = *pageOf(*remote, "peer1");
    firstFrame(page);
    WindowFrame& frame = *remote->frame();
    const auto shown = [&](const QString& name) {
        // A replaced toast stays in the tree until its deferred deletion is delivered. Without
        // this, the count after a replacement could be 2.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return frame.findChildren<QWidget*>(name);
    };
    const auto toast = [&](const char* type, const char* text, int milliseconds) {
        post(page, {{"name", "toast"}, {"type", type}, {"text", text}, {"dur_msec", milliseconds}});
    };

    // A minute is far longer than the test needs, so this toast can go only by being replaced, not
    // by its own timer.
    toast("custom-error", "Broken <b>pipe</b>", 60000);
    ASSERT_EQ(shown("toast").size(), 1);
    auto* error = qobject_cast<QLabel*>(shown("toast")[0]);
    ASSERT_NE(error, nullptr);
    // The text comes from the session, so tags such as <b> must be shown as they are and not be
    // rendered.
    EXPECT_EQ(error->textFormat(), Qt::PlainText);
    EXPECT_EQ(error->text(), "Broken <b>pipe</b>");
    EXPECT_TRUE(error->property("error").toBool());
    shot(*remote, "toast-error");

    toast("info", "Saved", 60000);
    ASSERT_EQ(shown("toast").size(), 1) << "the new toast replaced the old one";
    // Looked up again because `error` points to the toast that was just replaced and must not be
    // used any more.
    auto* info = qobject_cast<QLabel*>(shown("toast")[0]);
    EXPECT_EQ(info->text(), "Saved");
    EXPECT_FALSE(info->property("error").toBool());
    shot(*remote, "toast-info");
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        // The buttons argument is the state after the event: the left button is held on the press,
        // and none is on the release.
        QMouseEvent event(type, QPointF(4, 4), info->mapToGlobal(QPointF(4, 4)), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(info, &event);
    }
    EXPECT_TRUE(shown("toast").isEmpty()) << "a click closes it";

    // An empty text is the loading form; it goes after its time.
    toast("info", "", 50);
    // The loading form has its own object name, which tells it apart from a toast with text.
    ASSERT_EQ(shown("loadingToast").size(), 1);
    shot(*remote, "toast-loading");
    EXPECT_TRUE(runUntil([&] { return shown("loadingToast").isEmpty(); }));
}

// The link has blanks around "close" and must still be recognised.
TEST_F(SessionDialogsInWindow, ACloseLinkFromTheCoreClosesTheWindow)
{
    WindowInstance* remote = openPeer("peer1");
    RemotePage& page = *pageOf(*remote, "peer1");
    firstFrame(page);
    // The window may be deleted while the test waits. The QPointer then turns null, whereas
    // `remote` would dangle.
    const QPointer<WindowInstance> window(remote);
    post(page, {{"name", "on_url_scheme_received"}, {"url", " close "}});
    EXPECT_TRUE(runUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Accepts each stage of the closing: the window deleted, its frame gone, or the frame only
        // hidden.
        return window.isNull() || !window->frame() || !window->frame()->isVisible();
    }));
    // If the window object still exists, its tabs must be gone as well; a hidden frame alone is
    // not enough.
    if (window) {
        EXPECT_EQ(tabs(*window).controller()->length(), 0);
    }
}

} // namespace
