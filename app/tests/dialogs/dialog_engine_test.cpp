/*
 * Drives the dialog manager through the fixture's real window, overlay and back interceptors, with
 * only the services faked. A typical test shows a dialog, follows its future with watch(), acts on
 * it through its close function, a tag, the mouse, a key or the back action, and then reads the
 * outcome, the tags and the overlay's layers. drainEvents() runs between an action and the check
 * of a future's outcome. The key tests swap the plain dialog for one whose field records what the
 * dialog lets through.
 */
#include "dialog_fixture.h"

#include "models/my_theme.h"
#include "widgets/blockable_overlay.h"
#include "widgets/blockable_overlay_state.h"
#include "widgets/common_dialogs.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

namespace {

using Builder = OverlayDialogManager::Builder<int>;
using Close = OverlayDialogManager::Close<int>;

// Untagged dialogs and loading dialogs draw on one counter, while a tag of the caller's own leaves
// it alone. The numbers therefore run 0, 1, 2, then "named", then 3.
TEST_F(DialogTest, DefaultTagsCountUpAndLoadingTakesANumber)
{
    watch(manager->show(plainDialog()));
    const QString loading = manager->showLoading("Connecting...");
    watch(manager->show(plainDialog()));
    OverlayDialogManager::ShowOptions tagged;
    tagged.tag = "named";
    watch(manager->show(plainDialog(), tagged));
    watch(manager->show(plainDialog()));
    EXPECT_EQ(loading, "1");
    EXPECT_EQ(manager->tags(), (QStringList{"0", "1", "2", "named", "3"}));
    EXPECT_EQ(layers().size(), 5);
}

TEST_F(DialogTest, WithoutAnOverlayTheFutureFailsAndTheCounterStays)
{
    // The fixture's root lookup reads this flag at each call, so flipping it affects the manager
    // that already exists.
    withRoot = false;
    auto outcome = watch(manager->show(plainDialog()));
    drainEvents();
    EXPECT_TRUE(outcome->done);
    EXPECT_EQ(outcome->error, OverlayDialogManager::kNoOverlayError);
    EXPECT_TRUE(manager->tags().isEmpty());
    // A loading dialog uses up its number all the same.
    EXPECT_EQ(manager->showLoading("x"), "0");
    withRoot = true;
    watch(manager->show(plainDialog()));
    // The failed show() took no number and showLoading() took 0, so this dialog gets 1. Neither of
    // the earlier calls left a tag behind.
    EXPECT_EQ(manager->tags(), QStringList{"1"});
}

TEST_F(DialogTest, CloseCompletesWithTheResultAndRemovesTheLayer)
{
    // The builder fills this in while show() runs, so it can be called as soon as show() has
    // returned.
    Close close;
    auto outcome = watch(manager->show(plainDialog(&close)));
    ASSERT_EQ(layers().size(), 1);
    // The back interceptor is registered under the dialog's tag, here the first number of the
    // counter, and has to go when the dialog does.
    EXPECT_TRUE(back.contains("0"));
    close(42);
    drainEvents();
    EXPECT_TRUE(outcome->done);
    EXPECT_EQ(outcome->value, 42);
    EXPECT_TRUE(layers().isEmpty());
    EXPECT_FALSE(manager->existing("0"));
    EXPECT_FALSE(back.contains("0"));
}

TEST_F(DialogTest, DismissAllCompletesEveryDialogInShowOrderWithNothing)
{
    QStringList order;
    std::vector<std::shared_ptr<Outcome<int>>> outcomes;
    for (const QString name : {"a", "b", "c"}) {
        OverlayDialogManager::ShowOptions options;
        options.tag = name;
        // watch() appends the name when the future completes, so the list holds the order of
        // completion, not of showing.
        outcomes.push_back(watch(manager->show(plainDialog(), options), &order, name));
    }
    // An unknown tag changes nothing and must not disturb the dialogs that are open.
    manager->dismissByTag("unknown");
    EXPECT_EQ(manager->tags(), (QStringList{"a", "b", "c"}));
    manager->dismissByTag("b");
    EXPECT_EQ(manager->tags(), (QStringList{"a", "c"}));
    manager->dismissAll();
    drainEvents();
    // "b" was dismissed alone and comes first; dismissAll() then completes the other two in the
    // order they were shown.
    EXPECT_EQ(order, (QStringList{"b", "a", "c"}));
    for (const auto& outcome : outcomes)
        EXPECT_FALSE(outcome->value.has_value());
    EXPECT_TRUE(manager->tags().isEmpty());
    EXPECT_TRUE(layers().isEmpty());
    EXPECT_FALSE(back.contains("a"));
}

TEST_F(DialogTest, AReusedTagCompletesTheReplacedDialogAndItsLateCloseKeepsTheNewEntry)
{
    OverlayDialogManager::ShowOptions options;
    options.tag = "t";
    Close firstClose;
    auto first = watch(manager->show(plainDialog(&firstClose), options));
    // Showing under a tag in use completes the older dialog without a value and takes its layer
    // away, so nobody is left waiting on a dialog that can't be seen.
    auto second = watch(manager->show(plainDialog(), options));
    drainEvents();
    EXPECT_TRUE(first->done);
    EXPECT_FALSE(first->value.has_value());
    EXPECT_FALSE(second->done);
    EXPECT_EQ(layers().size(), 1);
    // The replaced dialog's close function can still be called. Acting on the tag alone, it would
    // close the second dialog, which now owns "t", so a late close has to leave that entry and its
    // back interceptor in place.
    firstClose(7);
    drainEvents();
    EXPECT_TRUE(manager->existing("t"));
    EXPECT_TRUE(back.contains("t"));
    EXPECT_FALSE(second->done);
}

TEST_F(DialogTest, TintClicksCloseOnlyWhenAskedAndOnlyOutsideTheDialog)
{
    for (const bool dismiss : {false, true}) {
        SCOPED_TRACE(dismiss);
        OverlayDialogManager::ShowOptions options;
        options.clickMaskDismiss = dismiss;
        auto outcome = watch(manager->show(plainDialog(), options));
        ASSERT_EQ(layers().size(), 1);
        DialogLayer* layer = layers().first();
        // Without a position the click lands in the middle of the dialog itself, which must not
        // close it even when tint clicks do.
        QTest::mouseClick(layer->control(), Qt::LeftButton);
        drainEvents();
        EXPECT_FALSE(outcome->done);
        // A point in the layer's corner, clear of the 200 by 100 dialog, so the click hits the
        // tint.
        QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(5, 5));
        drainEvents();
        EXPECT_EQ(outcome->done, dismiss);
        // In the first round the dialog is still open here, and the next round expects exactly one
        // layer.
        manager->dismissAll();
        drainEvents();
    }
}

TEST_F(DialogTest, BackIsAlwaysConsumedAndClosesOnlyWithBackDismiss)
{
    auto kept = watch(manager->show(plainDialog()));
    EXPECT_TRUE(back.dispatch());
    drainEvents();
    EXPECT_FALSE(kept->done);
    OverlayDialogManager::ShowOptions options;
    options.backDismiss = true;
    auto closed = watch(manager->show(plainDialog(), options));
    // The newer dialog is asked first and closes. The older one below it doesn't see this back
    // action and stays open.
    EXPECT_TRUE(back.dispatch());
    drainEvents();
    EXPECT_TRUE(closed->done);
    EXPECT_FALSE(kept->done);
}

TEST_F(DialogTest, DialogsStillOpenWhenTheManagerGoesComplete)
{
    auto outcome = watch(manager->show(plainDialog()));
    // Destroying the manager has to complete the futures it still owes, or their awaiting
    // coroutines would never resume. The fixture's own reset afterwards finds an empty pointer,
    // which is harmless.
    manager.reset();
    drainEvents();
    EXPECT_TRUE(outcome->done);
    EXPECT_TRUE(layers().isEmpty());
}

// Records the keys that reach it and takes them.
class KeySink : public QLineEdit {
public:
    QList<int> received;

protected:
    // The base class is not called, so no text is entered, and accepting the event keeps it from
    // travelling on to the parent. The list thus holds just the keys that the dialog let through
    // to the field.
    void keyPressEvent(QKeyEvent* event) override
    {
        received.append(event->key());
        event->accept();
    }
};

// Handles to the parts of the dialog built last. The QPointers turn null when the widgets are
// deleted, and the counters are raised by the dialog's callbacks, so this object must outlive the
// dialog.
struct KeyDialog {
    QPointer<CustomAlertDialog> dialog;
    QPointer<KeySink> field;
    QPointer<QPushButton> button;
    int submitted = 0;
    int cancelled = 0;
};

// Builds a dialog whose submit and cancel callbacks only count and never close it, so one dialog
// can take several keys in a row. Services and parts are captured by reference and must still
// exist when the builder runs.
Builder keyDialog(DialogServices& services, KeyDialog& parts, bool withSubmit, bool withCancel)
{
    return [&services, &parts, withSubmit, withCancel](std::function<void()>, Close, QWidget*) {
        auto* field = new KeySink;
        auto* button = new QPushButton("b");
        CustomAlertDialog::Options options;
        options.content = field;
        options.actions = {button};
        if (withSubmit)
            options.onSubmit = [&parts] { ++parts.submitted; };
        if (withCancel)
            options.onCancel = [&parts] { ++parts.cancelled; };
        auto* dialog = new CustomAlertDialog(std::move(options), services.isDarkTheme());
        // Also sets both counters back to zero, so the same object can serve a second dialog. The
        // callbacks refer to the object itself and go on counting in it.
        parts = {dialog, field, button, 0, 0};
        return dialog;
    };
}

TEST_F(DialogTest, KeysFollowTheDialogRules)
{
    KeyDialog parts;
    watch(manager->show(keyDialog(services, parts, false, false)));
    drainEvents();
    // Escape without onCancel is consumed; Enter without onSubmit reaches the field.
    QTest::keyClick(parts.field, Qt::Key_Escape);
    QTest::keyClick(parts.field, Qt::Key_Return);
    QTest::keyClick(parts.field, Qt::Key_A);
    EXPECT_EQ(parts.field->received, (QList<int>{Qt::Key_Return, Qt::Key_A}));
    manager->dismissAll();

    // The builder refills the parts, so the checks below start from a new field with an empty list
    // and from zero counts.
    watch(manager->show(keyDialog(services, parts, true, true)));
    drainEvents();
    QTest::keyClick(parts.field, Qt::Key_Escape);
    // The keypad's Enter is a key code of its own, apart from Return, and has to submit as well.
    QTest::keyClick(parts.field, Qt::Key_Enter);
    EXPECT_EQ(parts.cancelled, 1);
    EXPECT_EQ(parts.submitted, 1);
    EXPECT_TRUE(parts.field->received.isEmpty());
    // After Tab, Enter goes to the focused control instead of submitting.
    parts.field->setFocus();
    QTest::keyClick(parts.field, Qt::Key_Tab);
    EXPECT_TRUE(parts.dialog->tabPressed());
    EXPECT_TRUE(parts.field->received.isEmpty());
    // The same key as before Tab, yet the submit count stays at 1 and the field receives it.
    QTest::keyClick(parts.field, Qt::Key_Return);
    EXPECT_EQ(parts.submitted, 1);
    EXPECT_EQ(parts.field->received, QList<int>{Qt::Key_Return});
}

TEST(CustomAlertDialogLook, DrawsTheThemesDialogSurface)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const ThemeData& theme = dark ? MyTheme::darkTheme() : MyTheme::lightTheme();
        CustomAlertDialog::Options options;
        options.content = new QLabel("body");
        // Over a window of another colour: the rounded corners show it through.
        QWidget window;
        QPalette magenta;
        magenta.setColor(QPalette::Window, Qt::magenta);
        window.setPalette(magenta);
        window.setAutoFillBackground(true);
        window.resize(300, 160);
        // The window owns the dialog, so both go at the end of each round. The dialog is given the
        // window's full size, which makes window and dialog coordinates the same.
        auto* dialog = new CustomAlertDialog(std::move(options), dark, &window);
        dialog->resize(300, 160);
        const QImage picture = window.grab().toImage();
        EXPECT_EQ(picture.pixelColor(150, 80), theme.dialogBackground);
        // The middle of the top row, far from the rounded corners, where only the straight border
        // is drawn.
        EXPECT_EQ(picture.pixelColor(150, 0), theme.dialogBorder) << "the border line";
        // Rounded by the theme's radius: a point 4 px in from the corner lies outside the curve.
        EXPECT_EQ(picture.pixelColor(4, 4), QColor(Qt::magenta));
    }
}

TEST_F(DialogTest, TabMovesTheFocusWithinTheDialog)
{
    KeyDialog parts;
    watch(manager->show(keyDialog(services, parts, true, false)));
    // focusWidget() reports the focus of the active window, so the window is activated before the
    // starting point is asserted.
    QApplication::setActiveWindow(window.get());
    parts.field->setFocus();
    drainEvents();
    ASSERT_EQ(QApplication::focusWidget(), parts.field.data());
    QTest::keyClick(parts.field, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), parts.button.data());
}

TEST_F(DialogTest, CancellingALoadingDialogDismissesEveryDialog)
{
    auto other = watch(manager->show(plainDialog()));
    int cancelled = 0;
    manager->showLoading("Logging in...", [&] { ++cancelled; });
    drainEvents();
    ASSERT_EQ(layers().size(), 2);
    // Layers are listed bottom to top, so the last is the loading dialog. findChild() goes by
    // object name, not by the button's text.
    auto* cancel = layers().last()->findChild<QPushButton*>("Cancel");
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(cancelled, 1);
    EXPECT_TRUE(other->done);
    EXPECT_TRUE(manager->tags().isEmpty());
}

TEST_F(DialogTest, ConfirmDialogConfirmsOnOkAndEnterButNotOnCancel)
{
    int confirmed = 0;
    CommonConfirmDialog(*manager, "Sure?", [&] { ++confirmed; });
    drainEvents();
    ASSERT_EQ(layers().size(), 1);
    QTest::mouseClick(layers().first()->findChild<QPushButton*>("Cancel"), Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(confirmed, 0);
    EXPECT_TRUE(layers().isEmpty());

    CommonConfirmDialog(*manager, "Sure?", [&] { ++confirmed; });
    drainEvents();
    // The key goes to the dialog rather than to a button, so it is the dialog's own handling of
    // Enter that confirms and closes.
    QTest::keyClick(layers().first()->control(), Qt::Key_Return);
    drainEvents();
    EXPECT_EQ(confirmed, 1);
    EXPECT_TRUE(layers().isEmpty());
}

TEST_F(DialogTest, MsgBoxCommonShowsTheTranslatedTitleAndClosesOnEscape)
{
    services.translations["Title"] = "Translated title";
    msgBoxCommon(*manager, "Title", new QLabel("content"), {new QPushButton("x")});
    drainEvents();
    ASSERT_EQ(layers().size(), 1);
    EXPECT_EQ(layers().first()->findChild<QLabel*>("dialogTitle")->text(), "Translated title");
    // No cancel callback is passed in, yet Escape closes this box, whereas a bare
    // CustomAlertDialog without onCancel just swallows the key.
    QTest::keyClick(layers().first()->control(), Qt::Key_Escape);
    drainEvents();
    EXPECT_TRUE(layers().isEmpty());
}

TEST_F(DialogTest, MsgBoxCommonWithoutAnOverlayDeletesTheControlsItWasHanded)
{
    withRoot = false;
    QPointer<QLabel> content = new QLabel("content");
    QPointer<QPushButton> button = new QPushButton("x");
    // Neither control has a parent and no overlay will adopt them, so the call itself has to
    // dispose of them. The QPointers turn null once that is done.
    msgBoxCommon(*manager, "Title", content, {button});
    drainEvents();
    EXPECT_TRUE(content.isNull());
    EXPECT_TRUE(button.isNull());
}

TEST_F(DialogTest, ABlockedMiddleLayerTakesThePressAndUnblocks)
{
    auto state = std::make_shared<BlockableOverlayState>();
    auto* page = new QPushButton("page");
    int pagePresses = 0;
    QObject::connect(page, &QPushButton::pressed, [&] { ++pagePresses; });
    auto* pageOverlay = new BlockableOverlay(page, state, window.get());
    pageOverlay->setGeometry(0, 0, 400, 300);
    pageOverlay->show();
    // Points the manager at this page's overlay in place of the fixture's root, which the end of
    // the test relies on.
    state->applyFfi(*manager);
    QList<bool> seen;
    state->addMiddleBlockedListener([&](bool blocked) { seen.append(blocked); });

    state->setMiddleBlocked(true);
    const QPoint centre(200, 150);
    // childAt() finds the topmost widget at the point, as a real click would, so it shows whether
    // the middle layer covers the page's button.
    QWidget* hit = pageOverlay->childAt(centre);
    EXPECT_EQ(hit, pageOverlay->middleLayer());
    QTest::mouseClick(hit, Qt::LeftButton, {}, centre);
    EXPECT_EQ(pagePresses, 0);
    EXPECT_FALSE(state->middleBlocked());
    // The first entry comes from setMiddleBlocked(true), the second from the press that lifted the
    // block.
    EXPECT_EQ(seen, (QList<bool>{true, false}));
    EXPECT_EQ(pageOverlay->childAt(centre), page);

    // The session's dialogs now land in the page's overlay, above both layers.
    watch(manager->show(plainDialog()));
    EXPECT_TRUE(qobject_cast<DialogLayer*>(pageOverlay->entries().last()));
    // layers() looks in the fixture's overlay, which must stay empty when the dialog goes to the
    // page's.
    EXPECT_TRUE(layers().isEmpty());
}

TEST_F(DialogTest, MobileActionsFlagIsStoredAndLoaded)
{
    // With nothing to hide, the flag stays true and no option is written.
    manager->hideMobileActionsOverlay();
    EXPECT_TRUE(manager->mobileActionsVisible().value());
    EXPECT_TRUE(services.calls.isEmpty());
    manager->setMobileActionsOverlayVisible(false);
    drainEvents();
    EXPECT_EQ(services.calls, QStringList{"setLocalFlutterOption showMobileActions N"});
    // Written straight into the map, behind the manager's back: its flag is false at this point,
    // so only the load can turn it true again.
    services.localOptions["showMobileActions"] = "Y";
    manager->loadMobileActionsOverlayVisible();
    EXPECT_TRUE(manager->mobileActionsVisible().value());
}

} // namespace
