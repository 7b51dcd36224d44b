/*
 * Drives the settings widgets and the two places that save a draft, the close question and the
 * save bar, over an in-memory core and a hand-driven clock. Controls stage values through the
 * options into one shared draft; a save writes them to the core and reads them back. A write that
 * is told never to show keeps a save waiting, which lets the tests look at the busy state, then at
 * the failure, then at a retry. No time passes by itself: a waiting save ends only when a test
 * moves the clock and lets events run.
 */
#include "dialog_fixture.h"
#include "fake_settings_core.h"
#include "settings_test_support.h"

#include "common/option_rules.h"
#include "models/settings_draft.h"
#include "widgets/setting_widgets.h"
#include "widgets/settings_save_bar.h"

#include <QAccessible>
#include <QCheckBox>
#include <QTest>

namespace {

using namespace settings_test;
using namespace settings_texts;

// The members build on one another in declaration order: the draft takes the clock, the options
// take the draft and the core, and the context points at the options. Keep that order when adding
// members.
class SettingControls : public DialogTest {
protected:
    // Only visible buttons count, so one hidden in an open layer is passed over. Returns null if
    // there is none, and most callers use the result directly, so the dialog must already be open.
    QPushButton* dialogButtonNamed(const QString& name) const
    {
        for (DialogLayer* layer : layers())
            for (auto* button : layer->findChildren<QPushButton*>(name))
                if (button->isVisible())
                    return button;
        return nullptr;
    }
    QLabel* dialogLabel(const QString& name) const
    {
        for (DialogLayer* layer : layers())
            if (auto* label = layer->findChild<QLabel*>(name))
                return label;
        return nullptr;
    }
    // A staged local option "k" whose write never shows, so a save waits on the clock.
    void stageSlowOption()
    {
        core.ignoredWrites << "k";
        await(options.setLocal("k", "v"));
    }
    // Moves the clock on until the draft's save has ended.
    void waitOutSave()
    {
        // Small steps with a drain after each let the save wake, read again and set its next wait
        // before the clock moves on. One big jump could fire just the first wait. The loop relies
        // on the save giving up at some point.
        while (draft.saving()) {
            clock.advance(std::chrono::milliseconds(50));
            drainEvents();
        }
    }
    // Opens the close question and returns its running task; the answer lands in `answers.back()`.
    // It starts out false, so a false answer means something only once the task is done.
    std::shared_ptr<Started> confirm()
    {
        auto answer = std::make_shared<bool>(false);
        // The lambda takes everything as parameters on purpose. A coroutine keeps its parameters
        // in its own frame, but captures live in the lambda object, which is a temporary here and
        // is gone while the dialog still waits.
        auto started =
            start([](SettingsDraft& d, OverlayDialogManager& m, std::function<void()> applied,
                     std::shared_ptr<bool> out) -> QCoro::Task<> {
                *out = co_await settingsConfirmClose(d, m, applied);
            }(
                                                    draft, *manager, [this] { ++applied; }, answer));
        answers.push_back(answer);
        drainEvents();
        return started;
    }

    FakeSettingsCore core;
    ManualClock clock;
    SettingsDraft draft{clock};
    SettingsOptions options{draft, core};
    SettingsContext context{services, &options, nullptr};
    int applied = 0;
    std::vector<std::shared_ptr<bool>> answers;
};

TEST_F(SettingControls, ConfirmCloseAnswersByButton)
{
    auto clean = confirm();
    // With an empty draft the answer is true at once and no layer opens.
    EXPECT_TRUE(clean->done && *answers.back()) << "nothing staged: no question";
    EXPECT_TRUE(layers().isEmpty());

    // Only discarding lets the close go ahead here, and only it empties the draft. Going back,
    // Escape and an outside dismissal all answer false and keep the one entry. The actions look up
    // their button when run, since no dialog is open yet while the table is built.
    const struct {
        const char* name;
        std::function<void()> act;
        bool answer;
        int left; // entries afterwards
    } rows[] = {
        {"Zurueck", [this] { dialogButtonNamed(kBack)->click(); }, false, 1},
        {"Verwerfen", [this] { dialogButtonNamed(kDiscard)->click(); }, true, 0},
        {"Escape", [this] { QTest::keyClick(layers().last()->control(), Qt::Key_Escape); }, false, 1},
        {"closed from outside", [this] { manager->dismissAll(); }, false, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        await(options.setLocal("k", "v"));
        auto asked = confirm();
        ASSERT_EQ(layers().size(), 1);
        EXPECT_EQ(dialogLabel("dialogTitle")->text(), kConfirmTitle);
        EXPECT_EQ(dialogLabel("confirmBody")->text(), kConfirmBody);
        saveScreenshot("settings-confirm-close");
        row.act();
        ASSERT_TRUE(runUntil([&] { return asked->done; }));
        EXPECT_EQ(*answers.back(), row.answer);
        EXPECT_EQ(draft.count(), row.left);
        // Three of the rows leave "k" staged; dropping it gives the next row a fresh start.
        draft.discard();
    }
}

TEST_F(SettingControls, ConfirmCloseSavesAndShowsAFailureInPlace)
{
    stageSlowOption();
    auto asked = confirm();
    dialogButtonNamed(kSave)->click();
    // Lets the click's save get as far as its first wait. The clock has not moved, so the save is
    // still open while the buttons are checked.
    drainEvents();
    ASSERT_TRUE(draft.saving());
    for (const char* name : {kBack, kDiscard, kSave})
        EXPECT_FALSE(dialogButtonNamed(name)->isEnabled()) << name;
    waitOutSave();
    EXPECT_FALSE(asked->done) << "a failed save keeps the dialog";
    EXPECT_EQ(dialogLabel("confirmBody")->text(), "Bad state: Die Einstellung wurde nicht uebernommen.");
    for (const char* name : {kBack, kDiscard, kSave})
        EXPECT_TRUE(dialogButtonNamed(name)->isEnabled()) << name;
    saveScreenshot("settings-confirm-failed");

    // The entry stayed staged through the failure, so the same button can save it again without
    // new input; now the write will show.
    core.ignoredWrites.clear();
    dialogButtonNamed(kSave)->click();
    ASSERT_TRUE(finishWithClock(*asked, clock));
    EXPECT_TRUE(*answers.back());
    // Exactly one call over both attempts: the failed save did not run the hook.
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(core.local.value("k"), "v");
    EXPECT_TRUE(layers().isEmpty());

    // Asked again after a failed save elsewhere, the dialog opens on that failure.
    core.ignoredWrites << "k2";
    // A new key, because "k" now holds "v" in the core and staging the same value again would
    // stage nothing.
    await(options.setLocal("k2", "x"));
    auto failed = start(draft.save());
    ASSERT_TRUE(finishWithClock(*failed, clock));
    confirm();
    EXPECT_EQ(dialogLabel("confirmBody")->text(), "Bad state: Die Einstellung wurde nicht uebernommen.");
    manager->dismissAll();
}

TEST_F(SettingControls, ConfirmSaveDuringABarSaveShowsTheRefusal)
{
    stageSlowOption();
    // The bar's save holds the draft while "k" does not show. The dialog's save is therefore
    // turned away at once, not queued behind it.
    auto barSave = start(draft.save());
    auto asked = confirm();
    dialogButtonNamed(kSave)->click();
    // Nothing moves the clock here, so the button coming back can only mean the refusal was
    // handled, not that the bar's save ended.
    ASSERT_TRUE(runUntil([&] { return dialogButtonNamed(kSave)->isEnabled(); }));
    EXPECT_EQ(dialogLabel("confirmBody")->text(), "Bad state: Speichern laeuft bereits.");
    EXPECT_FALSE(asked->done);
    ASSERT_TRUE(finishWithClock(*barSave, clock));
    manager->dismissAll();
}

TEST_F(SettingControls, SaveBarFollowsTheDraftAndReportsItsSave)
{
    // All hooks write to this one list, so the check further down covers their order as well as
    // their calls.
    QStringList events;
    SettingsSaveBar::Hooks hooks;
    hooks.updatePasswordModel = [&events]() -> QCoro::Task<> {
        events << "updatePasswordModel";
        co_return;
    };
    hooks.rebuildPages = [&events] { events << "rebuild"; };
    hooks.notice = [&events](const QString& text, std::chrono::milliseconds duration) {
        events << text + " " + QString::number(duration.count());
    };
    hooks.applySavedPreferences = [&events] { events << "apply"; };
    auto* bar = new SettingsSaveBar(draft, *manager, hooks);
    overlay->base()->setLayout(new QVBoxLayout);
    // The layout hands the bar to the overlay's base widget, which then owns and deletes it.
    overlay->base()->layout()->addWidget(bar);
    EXPECT_EQ(bar->text()->text(), kIdle);
    EXPECT_FALSE(bar->saveButton()->isEnabled());
    EXPECT_FALSE(bar->discardButton()->isEnabled());

    stageSlowOption();
    EXPECT_EQ(bar->text()->text(), "1 ungespeicherte Aenderungen");
    EXPECT_TRUE(bar->saveButton()->isEnabled());
    bar->saveButton()->click();
    drainEvents();
    EXPECT_EQ(bar->saveButton()->text(), kSaving);
    EXPECT_FALSE(bar->saveButton()->isEnabled());
    EXPECT_FALSE(bar->discardButton()->isEnabled());
    saveScreenshot("settings-save-bar-saving");
    waitOutSave();
    ASSERT_TRUE(runUntil([&] { return dialogLabel("saveFailure") != nullptr; }));
    EXPECT_EQ(dialogLabel("dialogTitle")->text(), kSaveFailed);
    EXPECT_EQ(dialogLabel("saveFailure")->text(), "Bad state: Die Einstellung wurde nicht uebernommen.");
    // A failed save runs none of the hooks: pages stay as they are and no success notice appears.
    EXPECT_TRUE(events.isEmpty()) << events.join(", ").toStdString();
    saveScreenshot("settings-save-failed");
    dialogButtonNamed("OK")->click();
    ASSERT_TRUE(runUntil([&] { return layers().isEmpty(); }));

    core.ignoredWrites.clear();
    bar->saveButton()->click();
    // The draft may already be clean while the hooks are still running, so the wait asks for both.
    ASSERT_TRUE(runUntil([&] { return !draft.dirty() && events.size() == 4; }));
    // The number after the notice text is its duration, 4000 ms. The saved preferences are applied
    // last, after the pages have been rebuilt.
    EXPECT_EQ(events,
              (QStringList{"updatePasswordModel", "rebuild", "Einstellungen gespeichert. 4000", "apply"}));
    EXPECT_EQ(bar->text()->text(), kIdle);

    await(options.setServer("s", "1"));
    await(options.setServer("t", "1"));
    EXPECT_EQ(bar->text()->text(), "2 ungespeicherte Aenderungen");
    // Discarding rebuilds the pages as well, so that controls stop showing the dropped values.
    bar->discardButton()->click();
    EXPECT_FALSE(draft.dirty());
    EXPECT_EQ(events.last(), "rebuild");
}

TEST_F(SettingControls, OptionCheckBoxReadsStagesAndReadsBack)
{
    core.server["enable-lan-discovery"] = "N";
    core.fixed << "fixed-key";
    core.server["fixed-key"] = "Y";
    // "reverse over N" is the row to trace: the stored "N" means off, reversed it shows ticked.
    // One click unticks it, which turns the option on, and for this key "on" is staged as an empty
    // string. A fixed key can't be clicked either, but unlike the fake and disabled rows its label
    // is not greyed.
    const struct {
        const char* name;
        const char* key;
        setting::OptionCheckBox::Options options;
        bool shown, interactive;
        bool greyed;
        const char* staged; // after one click; nullptr: nothing staged
    } rows[] = {
        {"plain", "allow-x", {}, false, true, false, "Y"},
        {"reverse over N", "enable-lan-discovery", {.reverse = true}, true, true, false, ""},
        {"fake value", "allow-x", {.fakeValue = true}, true, false, true, nullptr},
        {"disabled", "allow-x", {.enabled = false}, false, false, true, nullptr},
        {"fixed keeps a normal label", "fixed-key", {}, true, false, false, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // All rows share the fixture's draft, and two of the keys are used so that a leftover
        // entry would change what the next box shows.
        draft.discard();
        std::vector<bool> updates;
        auto opts = row.options;
        opts.update = [&updates](bool value) { updates.push_back(value); };
        setting::OptionCheckBox box(context, "label", row.key, opts);
        EXPECT_EQ(box.checkBox()->isChecked(), row.shown);
        EXPECT_EQ(box.interactive(), row.interactive);
        EXPECT_EQ(box.label()->styleSheet().isEmpty(), !row.greyed);
        box.checkBox()->click();
        drainEvents();
        if (row.staged) {
            ASSERT_EQ(draft.count(), 1);
            EXPECT_EQ(draft.entries()[0].first, QString("server:") + row.key);
            EXPECT_EQ(draft.entries()[0].second.staged, row.staged);
            EXPECT_EQ(box.checkBox()->isChecked(), !row.shown);
            // The callback gets the option's own meaning and not the tick: in the reversed row the
            // box ends unticked while the staged value counts as on.
            EXPECT_EQ(updates, std::vector<bool>{option2bool(row.key, row.staged)});
            // The second flip stages the value read at the start, so the draft drops the entry.
            // For "allow-x" that is empty, then "Y", then empty again.
            box.toggle();
            drainEvents();
            EXPECT_EQ(draft.count(), 0) << "clicked back: the entry is gone";
            EXPECT_EQ(box.checkBox()->isChecked(), row.shown) << "read back through the draft";
        } else {
            EXPECT_EQ(draft.count(), 0);
            EXPECT_EQ(box.checkBox()->isChecked(), row.shown);
            EXPECT_TRUE(updates.empty());
        }
    }
}

TEST_F(SettingControls, AFailedStageKeepsTheBoxAndALocalBoxStagesLocally)
{
    setting::OptionCheckBox local(context, "label", "allow-y", {.isServer = false});
    local.toggle();
    drainEvents();
    ASSERT_EQ(draft.count(), 1);
    EXPECT_EQ(draft.entries()[0].first, "local:allow-y");

    stageSlowOption();
    // "k" never shows, so the draft stays in its saving state while the next box is clicked.
    auto saving = start(draft.save());
    int updates = 0;
    setting::OptionCheckBox box(context, "label", "allow-x", {.update = [&updates](bool) { ++updates; }});
    box.checkBox()->click();
    drainEvents();
    // The tick follows the draft and not the click: when staging is refused, the box returns to
    // its old state and the update callback stays silent.
    EXPECT_FALSE(box.checkBox()->isChecked()) << "staging during a save is refused";
    EXPECT_EQ(updates, 0);
    ASSERT_TRUE(finishWithClock(*saving, clock));

    bool live = true;
    QStringList set;
    // With its own getter and setter the box reads and writes the live value directly. After the
    // setter has run, the getter is asked again, which is why the tick follows `live`.
    setting::OptionCheckBox own(context, "label", "own",
                                {.optGetter = [&live] { return live; },
                                 .optSetter = [&](QString key, bool value) -> QCoro::Task<> {
                                     set << key + (value ? "=Y" : "=N");
                                     live = value;
                                     co_return;
                                 }});
    EXPECT_TRUE(own.checkBox()->isChecked());
    own.toggle();
    drainEvents();
    EXPECT_EQ(set, QStringList{"own=N"});
    EXPECT_FALSE(own.checkBox()->isChecked());
}

TEST_F(SettingControls, ComboBoxShowsValuesAndReportsKeys)
{
    QStringList reported;
    const auto report = [&reported](const QString& key) { reported << key; };
    ComboBox missing({"a", "b"}, {"A", "B"}, "zz", report);
    EXPECT_EQ(missing.shownValue(), "A") << "a missing initial key shows the first value";
    missing.choose(0);
    EXPECT_TRUE(reported.isEmpty()) << "the shown value again does nothing";
    missing.choose(1);
    EXPECT_EQ(reported, QStringList{"b"});

    ComboBox twins({"x", "y", "z"}, {"Same", "Other", "Same"}, "y", report);
    // From "Other" to "Same" is a change; the value is at index 0 and 2, and the first one gives
    // the key "x".
    twins.choose(2);
    EXPECT_EQ(reported.last(), "x") << "the key of the first equal value";
    ComboBox off({"a"}, {"A"}, "a", report, false);
    EXPECT_FALSE(off.isEnabled());
}

TEST_F(SettingControls, CountDownButtonIgnoresClicksUntilItsCountEnds)
{
    int pressed = 0;
    setting::CountDownButton button(
        context, "Test", 5, [&pressed] { ++pressed; }, clock);
    EXPECT_EQ(button.text(), "Test");
    button.click();
    EXPECT_EQ(pressed, 1);
    QStringList shown{button.text()};
    // Six ticks for a count of five: the first press shows "5 s", five ticks lead down to "0 s",
    // and the sixth brings the label back. The click before each tick falls within the count and
    // must not reach the callback.
    for (int second = 1; second <= 6; ++second) {
        button.click();
        clock.advance(std::chrono::seconds(1));
        shown << button.text();
    }
    EXPECT_EQ(shown, (QStringList{"5 s", "4 s", "3 s", "2 s", "1 s", "0 s", "Test"}));
    EXPECT_EQ(pressed, 1) << "clicks while counting are ignored";
    EXPECT_TRUE(button.isEnabled());
    button.click();
    EXPECT_EQ(pressed, 2);
    // The second press started a new count, so exactly one tick is waiting; the check after the
    // inner block compares against this.
    EXPECT_EQ(clock.pendingCount(), 1u);
    {
        // Destroyed in the middle of its count. If its tick stayed on the clock, two would be
        // pending and the later one would reach a dead button. The empty callback shows that a
        // press without one is fine.
        setting::CountDownButton gone(context, "Test", 5, {}, clock);
        gone.click();
    }
    EXPECT_EQ(clock.pendingCount(), 1u) << "the tick goes with its button";
}

TEST_F(SettingControls, EdgeThicknessShowsWholePixels)
{
    std::vector<double> changes;
    // 99.6 is rounded to the nearest whole pixel, giving 100, not cut down to 99.
    EdgeThicknessControl slider(99.6, [&changes](double value) { changes.push_back(value); });
    EXPECT_EQ(slider.minimum(), 20);
    EXPECT_EQ(slider.maximum(), 150);
    EXPECT_EQ(slider.maximum() - slider.minimum(), 130) << "130 divisions";
    EXPECT_EQ(slider.valueText(), "100px");
    slider.setValue(150);
    EXPECT_EQ(changes, std::vector<double>{150});
    EXPECT_EQ(slider.valueText(), "150px");
    slider.resize(300, 40);
    slider.show();
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&slider);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Value), "150px");
    // If the whole width of 300 were mapped onto 20 to 150, x = 26 would give about 31. Getting 20
    // shows that the click is measured from the inset start of the track.
    QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(26, 20));
    EXPECT_EQ(slider.value(), 20) << "the track starts half a thumb in";
}

TEST_F(SettingControls, RadioAndRowsTranslateAndGrey)
{
    services.translations["Dark"] = "Dunkel";
    QStringList chosen;
    // The arguments are the button's own value, then the group's current one. "dark" against
    // "light" is unticked; "light" against "light" below is ticked. The factory returns a widget
    // without a parent, so the test has to own it.
    std::unique_ptr<QWidget> on(setting::Radio<QString>(context, "dark", "light", "Dark",
                                                        [&chosen](const QString& v) { chosen << v; }));
    std::unique_ptr<QWidget> off(setting::Radio<QString>(context, "light", "light", "Dark", {}));
    EXPECT_EQ(on->findChild<QLabel*>()->text(), "Dunkel");
    EXPECT_FALSE(on->findChild<QRadioButton*>()->isChecked());
    EXPECT_TRUE(off->findChild<QRadioButton*>()->isChecked());
    on->findChild<QRadioButton*>()->click();
    // A click only reports the value. The tick moves once the radio is built again with a new
    // group value, so the two can't drift apart.
    EXPECT_FALSE(on->findChild<QRadioButton*>()->isChecked()) << "the group decides";
    // Aims at the far right corner of the row, away from the button, to show that the whole row
    // takes the click.
    QTest::mouseClick(on.get(), Qt::LeftButton, {}, QPoint(on->width() - 2, 2));
    EXPECT_EQ(chosen, (QStringList{"dark", "dark"})) << "the button and the row";
    // Having no callback is what disables and greys this one; it stays ticked all the same.
    EXPECT_FALSE(off->isEnabled());
    EXPECT_FALSE(off->findChild<QLabel*>()->styleSheet().isEmpty()) << "greyed";

    int runs = 0;
    std::unique_ptr<QPushButton> button(setting::Button(
        context, "Dark", [&runs] { ++runs; }, true, {}, "Dark"));
    EXPECT_EQ(button->text(), "Dunkel");
    EXPECT_EQ(button->toolTip(), "Dunkel");
    button->click();
    EXPECT_EQ(runs, 1);
    std::unique_ptr<QWidget> sub(setting::SubLabeledWidget(context, "Dark", new QLabel("child"), false));
    EXPECT_EQ(sub->findChildren<QLabel*>().first()->text(), "Dunkel: ");
}

} // namespace
