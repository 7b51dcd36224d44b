// The session's note dialog on a hand-driven clock against the test server, and the setting controls the
// session dialogs use: the drop-down box and the stored print-job choice.
#include "fake_core.h"
#include "fake_dialog_services.h"
#include "session_fixture.h"

#include "generated_bridge/tavrix_impl.h"
#include "id_api_test_server.h"
#include "models/printer_model.h"
#include "platform/overlay.h"
#include "utils/http_service.h"
#include "utils/option_helpers.h"
#include "widgets/audit_dialog.h"
#include "widgets/overlay_dialog_manager.h"
#include "widgets/setting_widgets.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QNetworkAccessManager>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testing_support::runUntil;

namespace {

// Runs the dialog against a real local HTTP server while the core's replies are canned. Member
// order matters: `session` holds a bare pointer to `http`, which is built on `helpers` and
// `network`, and `dialogs` points at `services` and `overlay`. Each is declared after what it
// uses, so teardown in reverse order never leaves one of them pointing at a dead object.
class NoteDialogTest : public SessionFixture {
protected:
    // The server has to be listening before its base URL goes into the canned answers, and the
    // core has to run before options can be stored through it. The session comes last because it
    // takes the finished HTTP service in its environment.
    void SetUp() override
    {
        SessionFixture::SetUp();
        ASSERT_NE(server.start(), 0);
        startCore();
        TavrixImpl& core = ffi->ffiBind();
        testing_support::await(core.mainSetLocalOption("allow-ask-for-note", "Y"));
        // The held-upload test searches the log for this exact token, so change both together.
        testing_support::await(core.mainSetLocalOption("access_token", "Tok-s3cret"));
        testing_support::await(core.mainSetLocalOption("enable-http-through-core", "N"));
        // Answers are handed over as JSON text. A URL goes through `Json(...).dump()` to gain its
        // quotes and escapes, while the raw literal for the guid below already carries its own.
        standin_set_answer("session_get_audit_server_sync",
                           Json(server.baseUrl().toStdString() + "/api/audit/conn").dump().c_str());
        standin_set_answer("session_get_audit_guid", R"("g1")");
        standin_set_answer("main_get_api_server", Json(server.baseUrl().toStdString()).dump().c_str());
        helpers = std::make_unique<OptionHelpers>(*ffi);
        http = std::make_unique<HttpService>(*ffi, *helpers, network);
        SessionEnvironment env = environment();
        env.http = http.get();
        session = FFI::create(env);
        overlay.resize(600, 400);
        overlay.show();
    }

    // A closed dialog may still be a child of the overlay until its deferred delete is handled.
    // Flushing those deletes first keeps a second dialog in the same test from being mistaken for
    // the first. With no name given, the first child of type T is returned, which is how the
    // progress bar is found.
    template <typename T> T* find(const QString& name = {})
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return overlay.findChild<T*>(name);
    }

    IdApiTestServer server;
    QNetworkAccessManager network;
    std::unique_ptr<OptionHelpers> helpers;
    std::unique_ptr<HttpService> http;
    std::shared_ptr<FFI> session;
    FakeDialogServices services;
    Overlay overlay;
    OverlayDialogManager dialogs{{&services, [this] { return &overlay; }, nullptr}};
};

TEST_F(NoteDialogTest, AHeldUploadClosesTheDialogAfterSixSecondsAndRunsOnQuietly)
{
    // Set before OK is pressed, so that the server takes the request in but leaves it unanswered
    // until `release()`.
    server.holdAuditNotes = true;
    LogCapture log;
    // The dialog is already up when this call returns; the task only carries the later answer.
    // That is why the field can be looked up right away, without awaiting.
    auto asked = showConnEndAuditDialogCloseCanceled(session, dialogs, std::nullopt, {}, {});
    auto* field = find<AuditNoteField>("auditNote");
    ASSERT_NE(field, nullptr);
    field->setPlainText("held note");
    find<QPushButton>("OK")->click();
    // Waits until the request has reached the server, so the time moved below is spent on a
    // pending upload and not on one still being sent.
    ASSERT_TRUE(runUntil([&] { return server.heldCount() == 1; }));
    ASSERT_NE(find<QProgressBar>(), nullptr) << "saving shows its progress";
    find<QPushButton>("OK")->click(); // a second press while saving does nothing

    // Brackets the limit from both sides: at 5999 ms the answer must still be open, and one more
    // millisecond makes the full 6000. Events are drained in between so that anything already due
    // would have shown itself.
    clock.advance(5999ms);
    testing_support::drainEvents();
    EXPECT_FALSE(asked.isReady());
    clock.advance(1ms);
    // The answer tells whether the close was canceled: false lets it go ahead, true, as after
    // Escape, stops it.
    EXPECT_EQ(testing_support::await(std::move(asked)), false) << "the close goes ahead";
    EXPECT_TRUE(log.contains("updateAuditNoteByGuid timeout after 6s"));
    // One stored note, although OK was pressed twice, shows that the second press sent nothing.
    ASSERT_EQ(server.auditNotes.size(), 1u);
    EXPECT_EQ(Json::parse(server.auditNotes[0].toStdString()), Json({{"guid", "g1"}, {"note", "held note"}}));

    // The request runs on and only logs its late answer.
    server.release();
    EXPECT_TRUE(runUntil([&] { return log.contains("Successfully updated audit note for GUID: g1"); }));
    // Checked at the very end, so it covers both the timeout message and the late success message.
    EXPECT_FALSE(log.contains("Tok-s3cret"));
}

TEST_F(NoteDialogTest, EscapeCancelsWithoutSendingAndNoNoteMeansNoUpload)
{
    auto escaped = showConnEndAuditDialogCloseCanceled(session, dialogs, std::nullopt, {}, {});
    auto* field = find<AuditNoteField>("auditNote");
    ASSERT_NE(field, nullptr);
    field->setPlainText("never sent");
    // Sent to the text field, where the focus would be while typing, so the key has to work from
    // inside the editor and not just on the dialog itself.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(field, &escape);
    EXPECT_EQ(testing_support::await(std::move(escaped)), true);

    // An empty note closes at once, sending nothing; the keep-asking choice is stored.
    auto empty = showConnEndAuditDialogCloseCanceled(session, dialogs, std::nullopt, {}, {});
    ASSERT_NE(find<QCheckBox>("keepAsking"), nullptr);
    // The option was stored as "Y" in `SetUp`, so the box starts ticked and this one click turns
    // it off; the last check reads that back as false.
    find<QCheckBox>("keepAsking")->click();
    find<QPushButton>("OK")->click();
    EXPECT_EQ(testing_support::await(std::move(empty)), false);
    // Gives a stray request time to arrive before its absence is checked. The empty list then
    // covers both halves of the test, the escaped text as well as the empty note.
    settle();
    EXPECT_TRUE(server.auditNotes.empty());
    EXPECT_FALSE(helpers->mainGetLocalBoolOptionSync("allow-ask-for-note"));
}

TEST(ComboBoxTest, ShowsValuesAndReportsTheKeyOfTheFirstEqualValue)
{
    QStringList reported;
    ComboBox box({"a", "b", "c"}, {"One", "Two", "One"}, "missing",
                 [&](const QString& key) { reported << key; });
    EXPECT_EQ(box.shownValue(), "One") << "a missing initial key shows the first value";
    // Index 2 is key "c", but its value "One" is what the box already shows. Values are compared,
    // not indexes, so this counts as no change.
    box.choose(2);
    EXPECT_TRUE(reported.isEmpty()) << "the shown value again reports nothing";
    box.choose(1);
    // Coming from "Two", the value "One" is a change. The key is looked up by value and the first
    // match is index 0, so "a" is reported and never "c".
    box.choose(2);
    // Index 7 lies past the three entries and is ignored: no report, and the text stays "One".
    box.choose(7);
    EXPECT_EQ(reported, QStringList({"b", "a"}));
    EXPECT_EQ(box.currentText(), "One");

    ComboBox disabled({"x"}, {"X"}, "x", {}, false);
    EXPECT_FALSE(disabled.isEnabled());
    ComboBox initial({"a", "b"}, {"A", "B"}, "b", {});
    EXPECT_EQ(initial.shownValue(), "B");
}

TEST(PrinterOptionsTest, LoadReadsTheStoredChoiceAndResetsAGonePrinter)
{
    // The first three fields are what is stored and listed before the load, the rest what the load
    // must return. `written` tells whether both options are stored back.
    struct Case {
        const char* action;
        const char* name;
        const char* printers; // the core's answer
        const char* wantAction;
        const char* wantName;
        bool written;
    };
    // Only "selected" with a printer that is not listed triggers a reset: the action becomes
    // empty, the name becomes the first remaining printer, and both are stored. With "gone" stored
    // and A and B listed, the result is an empty action and "A". If nothing remains, or the list
    // can't be parsed, the name becomes empty too. "dismiss" keeps a name that is gone, and an
    // unknown action reads as empty without being written.
    const Case cases[] = {
        {"selected", "B", R"(["A", "B", "Veskara Printer"])", "selected", "B", false},
        {"dismiss", "gone", R"(["A"])", "dismiss", "gone", false},
        {"bogus", "A", R"(["A"])", "", "A", false},
        {"selected", "gone", R"(["A", "B"])", "", "A", true},
        {"selected", "gone", R"(["Veskara Printer"])", "", "", true},
        {"selected", "A", "not json", "", "", true},
    };
    for (const Case& c : cases) {
        auto state = std::make_shared<FakeCoreState>();
        state->localOptions = {{"printer-incomming-job-action", c.action}, {"printer-selected-name", c.name}};
        state->printerNames = c.printers;
        FakeCore core(state);
        const PrinterOptions options = PrinterOptions::load(core);
        // Lets stores started by the load reach the call list first; otherwise the check for no
        // writes could pass too early.
        testing_support::drainEvents();
        SCOPED_TRACE(std::string(c.action) + " " + c.name + " " + c.printers);
        EXPECT_EQ(options.action, c.wantAction);
        EXPECT_EQ(options.printerName, c.wantName);
        // Holds for every row, including the two whose core answer lists this printer.
        EXPECT_FALSE(options.printerNames.contains("Veskara Printer"));
        const QStringList writes = state->calls.filter("setLocalOption");
        if (c.written) {
            // The order is part of the check: the action is cleared first, then the name is
            // stored.
            EXPECT_EQ(writes, QStringList({"setLocalOption printer-incomming-job-action=",
                                           QString("setLocalOption printer-selected-name=") + c.wantName}));
        } else {
            EXPECT_TRUE(writes.isEmpty()) << writes.join(", ").toStdString();
        }
    }
}

} // namespace
