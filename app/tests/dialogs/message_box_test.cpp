/*
 * Raises session message boxes and checks what the user sees and what each button or key sets off.
 * show() raises a box for a type word and drains the event loop; a test then clicks or types and
 * reads the outcome from the fakes: closer lists closed connections, services lists calls and
 * opened addresses, and layers() holds the boxes still up. Clicks take effect on the overlay only
 * once events are drained, so checks on layers() follow drainEvents(). Text translation, link
 * splitting, toasts, fingerprint copying and closing a connection are tested against the same
 * fakes.
 */
#include "dialog_fixture.h"
#include "log_capture.h"

#include "common/message_box_rules.h"
#include "widgets/close_connection.h"
#include "widgets/count_down_button.h"
#include "widgets/msg_box.h"
#include "widgets/toast.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>

#include <algorithm>

namespace {

// Fixed instead of random so that the tag expected in the first test can be written out in full.
const QUuid kSession = QUuid::fromString(QStringLiteral("{11111111-2222-3333-4444-555555555555}"));

// Adds a recording connection closer to the dialog fixture, with helpers that always look at the
// topmost box.
class MessageBoxTest : public DialogTest {
protected:
    void SetUp() override
    {
        // The closer is hooked in after the base set-up, so nothing done there can replace it.
        // services holds only its address; the closer itself belongs to the fixture and lives as
        // long as the test.
        DialogTest::SetUp();
        services.closer = &closer;
    }

    // Drains the event loop before returning, so that the box is already laid out and can be
    // searched, measured and clicked by the next statement.
    void show(const QString& type, const QString& title = "Title", const QString& text = "Text",
              const QString& link = {}, MsgBoxOptions options = {})
    {
        msgBox(kSession, type, title, text, link, *manager, std::move(options));
        drainEvents();
    }

    // Returns null when no layer is up. Tests that dereference the result, directly or through
    // button(), must have a box showing.
    QWidget* box() const { return layers().isEmpty() ? nullptr : layers().last()->control(); }

    // The labels of the buttons, left to right.
    QStringList buttons() const
    {
        // Without a box the list stays empty, so a comparison fails with a readable difference
        // instead of a crash.
        QList<QPushButton*> found = box() ? box()->findChildren<QPushButton*>() : QList<QPushButton*>{};
        // findChildren() follows the object tree, not the screen. Sorting by the x position within
        // the window gives the order the user sees, whatever order the buttons were created in.
        std::sort(found.begin(), found.end(), [](QPushButton* a, QPushButton* b) {
            return a->mapTo(a->window(), QPoint()).x() < b->mapTo(b->window(), QPoint()).x();
        });
        QStringList labels;
        // Object names are collected, not texts, because a text can carry a countdown: the button
        // reading "Reconnect (2s)" is still listed as "Reconnect".
        for (QPushButton* button : found)
            labels.append(button->objectName());
        return labels;
    }

    QPushButton* button(const QString& name) const { return box()->findChild<QPushButton*>(name); }

    FakeConnectionCloser closer;
};

// A type is read as words joined by dashes, and icon and colour are chosen separately.
// "error-success" takes both from success, while "error-info" takes the info icon but keeps the
// red of error. The buttons follow the words too: "custom-nook-nocancel-hasclose-info" loses OK
// and Cancel and gains Close.
TEST_F(MessageBoxTest, TypeWordsChooseButtonsIconAndColour)
{
    struct Row {
        const char* type;
        QStringList buttons;
        MsgBoxIcon icon;
        QRgb colour;
    };
    const Row rows[] = {
        {"", {"Cancel", "OK"}, MsgBoxIcon::None, 0xFF2C8CFF},
        {"unknown-word", {"Cancel", "OK"}, MsgBoxIcon::None, 0xFF2C8CFF},
        {"custom-nocancel", {"OK"}, MsgBoxIcon::None, 0xFF2C8CFF},
        {"error", {"OK"}, MsgBoxIcon::Cancel, 0xFFE04F5F},
        {"connecting", {"Cancel"}, MsgBoxIcon::None, 0xFF2C8CFF},
        {"success", {"Cancel"}, MsgBoxIcon::Success, 0xFF32BEA6},
        {"restarting", {"OK"}, MsgBoxIcon::None, 0xFF2C8CFF},
        {"nook-nocancel-hasclose", {"Close"}, MsgBoxIcon::None, 0xFF2C8CFF},
        {"custom-nook-nocancel-hasclose-info", {"Close"}, MsgBoxIcon::Info, 0xFF2C8CFF},
        {"input-password", {"Cancel", "OK"}, MsgBoxIcon::None, 0xFFAD448E},
        {"custom-os-password", {"Cancel", "OK"}, MsgBoxIcon::None, 0xFFAD448E},
        {"re-input-password", {"Cancel", "OK"}, MsgBoxIcon::Cancel, 0xFFE04F5F},
        {"wait-uac", {"Cancel", "OK"}, MsgBoxIcon::Hourglass, 0xFF2C8CFF},
        {"wait-remote-accept-nook", {"Cancel"}, MsgBoxIcon::Hourglass, 0xFF2C8CFF},
        {"on-uac", {"Cancel", "OK"}, MsgBoxIcon::Shield, 0xFF2C8CFF},
        {"on-foreground-elevated", {"Cancel", "OK"}, MsgBoxIcon::Shield, 0xFF2C8CFF},
        {"error-success", {"OK"}, MsgBoxIcon::Success, 0xFF32BEA6},
        {"error-info", {"OK"}, MsgBoxIcon::Info, 0xFFE04F5F},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        show(row.type);
        EXPECT_EQ(buttons(), row.buttons);
        EXPECT_EQ(msgboxIconKind(row.type), row.icon);
        // The icon is checked twice, once from the rule function and once from the widget, so a
        // box that ignores the rule fails as well.
        EXPECT_EQ(box()->findChild<QWidget*>("msgboxIcon")->property("iconKind").toInt(), int(row.icon));
        EXPECT_EQ(msgboxColor(row.type), row.colour);
    }
    // Each box replaced the one before it.
    EXPECT_EQ(layers().size(), 1);
    // The tag joins session id without braces, type, title, text and link with dashes. It ends in
    // a dash because the link is empty. Only the last row's tag is left, since the earlier boxes
    // are gone.
    EXPECT_EQ(manager->tags(), QStringList{"11111111-2222-3333-4444-555555555555-error-info-Title-Text-"});
}

// The title and text come with markup characters in them, and have to reach the screen as they are
// instead of being rendered.
TEST_F(MessageBoxTest, TheCoresTitleAndTextShowAsTextNotMarkup)
{
    show("error", "<img src=x>Title", "<b>not bold</b>");
    QStringList shown;
    for (QLabel* label : box()->findChildren<QLabel*>()) {
        // Only labels that still hold a "<" are of interest: these are the title and the text.
        // Other labels of the box may use whatever format they like.
        if (label->text().contains("<")) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
            shown.append(label->text());
        }
    }
    // Guards the loop above, which would pass without checking anything if the markup had been
    // rendered away or stripped from the labels.
    EXPECT_EQ(shown.size(), 2) << shown.join(" | ").toStdString();
}

TEST_F(MessageBoxTest, OkClosesTheConnectionUnlessCustomPortForwardOrGivenASubmit)
{
    show("error");
    QTest::mouseClick(button("OK"), Qt::LeftButton);
    drainEvents();
    EXPECT_TRUE(layers().isEmpty());
    // The fake notes "<selected>" when it is asked to close without a peer id.
    EXPECT_EQ(closer.closed, QStringList{"<selected>"});

    // Three boxes follow that must not close the connection: a custom one, an error while port
    // forwarding, and one with its own submit.
    show("custom-nocancel");
    QTest::mouseClick(button("OK"), Qt::LeftButton);
    services.portForward = true;
    show("error");
    // Return on the box has to do the same as a click on OK; the numeric keypad's Enter is tried
    // on the third box.
    QTest::keyClick(box(), Qt::Key_Return);
    services.portForward = false;
    int submitted = 0;
    MsgBoxOptions options;
    options.onSubmit = [&] { ++submitted; };
    show("input-password", "Title", "Text", {}, options);
    QTest::keyClick(box(), Qt::Key_Enter);
    drainEvents();
    EXPECT_EQ(submitted, 1);
    // Still the single entry from the first box, which proves that none of the three later ones
    // added a second.
    EXPECT_EQ(closer.closed, QStringList{"<selected>"});
    EXPECT_TRUE(layers().isEmpty());
}

// With no overlay to show in, the call has to return normally, leave no tag behind and close
// nothing. The log entry is the only trace.
TEST_F(MessageBoxTest, WithoutAnOverlayTheFailureIsLoggedNotThrown)
{
    withRoot = false;
    LogCapture log;
    show("error", "", "", "not a link");
    EXPECT_TRUE(log.contains(OverlayDialogManager::kNoOverlayError));
    EXPECT_TRUE(manager->tags().isEmpty());
    EXPECT_TRUE(closer.closed.isEmpty());
}

TEST_F(MessageBoxTest, EnterAndEscapeFollowTheButtonsThatExist)
{
    show("nook-nocancel-hasclose");
    // This box has neither OK nor Cancel, so Return and Escape have nothing to trigger. Only a
    // click on Close takes it away.
    QTest::keyClick(box(), Qt::Key_Return);
    QTest::keyClick(box(), Qt::Key_Escape);
    drainEvents();
    EXPECT_EQ(layers().size(), 1);
    QTest::mouseClick(button("Close"), Qt::LeftButton);
    drainEvents();
    EXPECT_TRUE(layers().isEmpty());

    show("connecting");
    // "connecting" offers only Cancel, so Escape acts as Cancel: the box goes but the connection
    // is left open.
    QTest::keyClick(box(), Qt::Key_Escape);
    drainEvents();
    EXPECT_TRUE(layers().isEmpty());
    EXPECT_TRUE(closer.closed.isEmpty());
}

// This countdown is only information for the user: reaching zero does not reconnect. Compare the
// submit countdown in the next test, which does act by itself.
TEST_F(MessageBoxTest, ReconnectCountsDownWithoutFiringAndDisablesWhenPressed)
{
    QList<bool> reconnects;
    MsgBoxOptions options;
    options.reconnect = [&](OverlayDialogManager&, QUuid id, bool flag) {
        EXPECT_EQ(id, kSession);
        reconnects.append(flag);
    };
    options.reconnectTimeout = 2;
    show("error", "Connection Error", "Text", {}, options);
    EXPECT_EQ(buttons(), (QStringList{"Reconnect", "OK"}));
    auto* reconnect = qobject_cast<CountDownButton*>(button("Reconnect"));
    ASSERT_NE(reconnect, nullptr);
    EXPECT_EQ(reconnect->text(), "Reconnect (2s)");
    // Four ticks for a timeout of two go past the end on purpose: the label has to stop at 0s
    // instead of turning negative, and the countdown must no longer be running.
    for (int i = 0; i < 4; ++i)
        reconnect->tick();
    EXPECT_EQ(reconnect->text(), "Reconnect (0s)");
    EXPECT_FALSE(reconnect->running());
    EXPECT_TRUE(reconnects.isEmpty());
    QTest::mouseClick(reconnect, Qt::LeftButton);
    // The first click disables the button, so the second one lands on a disabled widget and must
    // not ask for another reconnect.
    QTest::mouseClick(reconnect, Qt::LeftButton);
    // A list holding one element, false: one call was made, and the flag passed to it was false.
    EXPECT_EQ(reconnects, QList<bool>{false});
    EXPECT_FALSE(reconnect->isEnabled());

    // Another title, or no timeout: no Reconnect button.
    show("error", "Other", "Text", {}, options);
    // The options still carry the callback and the timeout, so it is the changed title alone that
    // takes the Reconnect button away.
    EXPECT_EQ(buttons(), QStringList{"OK"});
}

TEST_F(MessageBoxTest, SubmitCountDownRunsTheSubmitByItselfAtZero)
{
    MsgBoxOptions options;
    options.submitTimeout = 1;
    show("error", "Title", "Text", {}, options);
    auto* ok = qobject_cast<CountDownButton*>(button("OK"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), "OK (1s)");
    // The first tick takes the count from 1 to 0 without submitting; the second finds it at 0 and
    // submits. An error box without onSubmit submits by closing the connection.
    ok->tick();
    EXPECT_TRUE(closer.closed.isEmpty());
    ok->tick();
    drainEvents();
    EXPECT_EQ(closer.closed, QStringList{"<selected>"});
    EXPECT_TRUE(layers().isEmpty());
}

// This type has its own pair of buttons and answers the session with Y or N. Only the N answer
// also closes the connection.
TEST_F(MessageBoxTest, InsecureConnectionContinuesOrDisconnects)
{
    show("insecure-connection");
    EXPECT_EQ(buttons(), (QStringList{"Continue", "Disconnect"}));
    QTest::mouseClick(button("Continue"), Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(services.calls, QStringList{"sessionSetCommon continue-insecure-connection Y"});
    EXPECT_TRUE(layers().isEmpty());
    EXPECT_TRUE(closer.closed.isEmpty());

    // Both keys take the refusing choice, so that a hasty key press never accepts the insecure
    // connection. The records are cleared each round because the fakes keep adding to them.
    for (const auto key : {Qt::Key_Return, Qt::Key_Escape}) {
        services.calls.clear();
        closer.closed.clear();
        show("insecure-connection");
        QTest::keyClick(box(), key);
        drainEvents();
        EXPECT_EQ(services.calls, QStringList{"sessionSetCommon continue-insecure-connection N"});
        EXPECT_TRUE(layers().isEmpty());
        EXPECT_EQ(closer.closed, QStringList{"<selected>"});
    }
}

// The scheme has to be exactly http or https in any letter case, and a host must follow. "httpx"
// has the wrong scheme, "http:relative" has no host, and "http//broken" has no scheme at all.
TEST_F(MessageBoxTest, JumpLinkOpensOnlyHttpAndHttpsAddresses)
{
    const std::pair<const char*, bool> rows[] = {
        {"https://example.com/help", true},
        {"http://example.com", true},
        {"httpx://example.com", false},
        {"http:relative", false},
        {"ftp://example.com", false},
        {"HTTPS://EXAMPLE.COM", true},
        {"http//broken", false},
    };
    for (const auto& [link, opens] : rows) {
        SCOPED_TRACE(link);
        services.opened.clear();
        show("info", "Title", "Text", link);
        // The button is there for every link, even one that will not open; the address is checked
        // at the click. This is an assertion because first() and the click below need the button
        // to exist.
        ASSERT_EQ(buttons().first(), "JumpLink");
        QTest::mouseClick(button("JumpLink"), Qt::LeftButton);
        EXPECT_EQ(services.opened.size(), opens ? 1 : 0);
    }
}

// Texts starting with "Failed" are cut at each ": " and the pieces translated one by one. A first
// word ending in "_tip" is translated apart from the rest. In "other words_tip here" the tip word
// is not first, so the text stays whole.
TEST(TranslateText, SplitsFailedTextsAndTipWords)
{
    // Puts angle brackets around whatever it is given, which makes the cuts visible in the result.
    const auto translate = [](const QString& text) { return "<" + text + ">"; };
    const std::pair<const char*, const char*> rows[] = {
        {"Failed to connect: timeout: 5", "<Failed to connect>: <timeout>: <5>"},
        {"Failed without separator", "<Failed without separator>"},
        {"relay_tip please retry now", "<relay_tip> <please retry now>"},
        {"relay_tip", "<relay_tip>"},
        {"other words_tip here", "<other words_tip here>"},
        {"", "<>"},
    };
    for (const auto& [text, expected] : rows)
        EXPECT_EQ(translateText(text, translate), expected) << text;
}

TEST(DialogLinks, AreSplitOutAndOpenWithoutTrailingPunctuation)
{
    // Gives five spans, in turn plain and link: "See ", the first address, " and ", the second
    // address, " done".
    const QList<TextSpan> spans = splitLinks("See https://a.example/x?y=1. and http://b.example!, done");
    ASSERT_EQ(spans.size(), 5);
    EXPECT_EQ(spans[0].text, "See ");
    EXPECT_TRUE(spans[1].link);
    // A link span runs up to the next space and so takes the punctuation with it. linkTarget()
    // removes it for opening: the full stop here, and both the "!" and the "," of the second
    // address.
    EXPECT_EQ(spans[1].text, "https://a.example/x?y=1.");
    EXPECT_EQ(linkTarget(spans[1].text), "https://a.example/x?y=1");
    EXPECT_EQ(spans[3].text, "http://b.example!,");
    EXPECT_EQ(linkTarget(spans[3].text), "http://b.example");
    EXPECT_EQ(spans[4].text, " done");
    EXPECT_TRUE(splitLinks("no address here").size() == 1 && !splitLinks("no address here")[0].link);
    EXPECT_TRUE(splitLinks("").isEmpty());
}

TEST_F(MessageBoxTest, ContentLinksAreShownWithTheirStopAndOpenedWithout)
{
    QWidget* content = createDialogContent(services, "Read https://example.com/a. <b>now</b>");
    auto* label = qobject_cast<QLabel*>(content);
    ASSERT_NE(label, nullptr);
    // A link needs rich text, so the rest of the content has to be escaped; otherwise its <b>
    // would turn into markup.
    EXPECT_EQ(label->textFormat(), Qt::RichText);
    EXPECT_TRUE(label->text().contains("https://example.com/a.</a>"));
    EXPECT_TRUE(label->text().contains("&lt;b&gt;now&lt;/b&gt;"));
    // The links in the label are addressed by number, so "0" opens the first one. Anything that is
    // not such a number, like the script address on the next line, opens nothing.
    emit label->linkActivated("0");
    emit label->linkActivated("javascript:alert(1)");
    EXPECT_EQ(services.opened, QList<QUrl>{QUrl("https://example.com/a")});
    delete content;

    QWidget* plain = createDialogContent(services, "plain <text>");
    EXPECT_EQ(qobject_cast<QLabel*>(plain)->textFormat(), Qt::PlainText);
    delete plain;
}

TEST_F(MessageBoxTest, ToastsPassThePointerAndGoAfterThreeSeconds)
{
    showToast(services, nullptr, "nothing to show in"); // no overlay: nothing, no error
    showToast(services, overlay, "first");
    showToast(services, overlay, "second");
    const QList<QWidget*> entries = overlay->entries();
    // The overlay already had one entry before the toasts, which is why three are expected now and
    // one is awaited at the end.
    ASSERT_EQ(entries.size(), 3);
    EXPECT_TRUE(entries[1]->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(entries[2]->findChild<QLabel*>("toast")->text(), "second");
    runUntil([&] { return overlay->entries().size() == 1; });
}

TEST_F(MessageBoxTest, CopyingAFingerprintToastsIt)
{
    // Only the word "Copied" is looked up for translation; the fingerprint goes into the toast and
    // the clipboard unchanged.
    services.translations["Copied"] = "Copied!";
    onCopyFingerprint(services, overlay, "AB:CD");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "AB:CD");
    EXPECT_EQ(overlay->entries().last()->findChild<QLabel*>("toast")->text(), "AB:CD\nCopied!");
    onCopyFingerprint(services, overlay, "");
    EXPECT_EQ(overlay->entries().last()->findChild<QLabel*>("toast")->text(), "no fingerprints");
}

TEST_F(MessageBoxTest, CloseConnectionFollowsTheWindowKind)
{
    closeConnection(services, QString("peer-1"));
    closeConnection(services);
    EXPECT_EQ(closer.closed, (QStringList{"peer-1", "<selected>"}));

    closer.closed.clear();
    closer.terminal = true;
    // The closer's hook is not set yet, so closing falls back to the tab and is recorded as
    // "<selected>".
    closeConnection(services); // a terminal window without its hook closes a tab
    int hookRuns = 0;
    // The co_return after the throw is never reached, but it is what makes the lambda a coroutine.
    // Without it the exception would leave the call itself instead of travelling inside the task.
    closer.hook = [&]() -> QCoro::Task<> {
        ++hookRuns;
        throw std::runtime_error("window gone");
        co_return;
    };
    LogCapture log;
    closeConnection(services, QString("t1"));
    drainEvents();
    EXPECT_EQ(hookRuns, 1);
    // The entry is from the call before the hook was set. With a hook, the id "t1" is not passed
    // on for closing, not even when the hook fails.
    EXPECT_EQ(closer.closed, QStringList{"<selected>"});
    EXPECT_TRUE(log.contains("[closeConnection] Failed to close terminal window: window gone"));

    services.closer = nullptr;
    closeConnection(services); // no controller: logged, nothing else
}

TEST_F(MessageBoxTest, Screenshots)
{
    const std::pair<const char*, const char*> kinds[] = {
        {"input-password", "plain"},         {"error", "error"},   {"success", "success"},
        {"wait-uac", "hourglass"},           {"on-uac", "shield"}, {"custom-nocancel-info", "info"},
        {"insecure-connection", "insecure"},
    };
    for (const auto& [type, name] : kinds) {
        // Title, text with an address in it and a separate link are all filled in, so that each
        // picture shows a box with all of its parts.
        show(type, "Connection Error", "Failed to connect: see https://example.com/help. for more",
             "https://x.y");
        ASSERT_NE(box(), nullptr);
        EXPECT_GT(box()->width(), 200);
        saveScreenshot(QStringLiteral("msgbox_") + name);
    }
    // Clears the last message box, so that box() below finds the loading dialog and nothing else.
    manager->dismissAll();
    manager->showLoading("Connecting...");
    drainEvents();
    ASSERT_NE(box(), nullptr);
    saveScreenshot(QStringLiteral("loading"));
}

} // namespace
