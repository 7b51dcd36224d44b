/*
 * Drives SetPasswordForm by filling its two fields, submitting or clicking a button, then reading
 * the form's error texts and what the fake core recorded. A write finishes asynchronously, so
 * drainEvents() has to run before a stored password or a close count is checked. FormFixture holds
 * the core, the services and the two callback counters, and a Gate keeps a write pending while a
 * test looks at the form.
 */
#include "async_test_helper.h"
#include "fake_dialog_services.h"
#include "fake_peer_core.h"
#include "widgets/set_password_dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

struct FormFixture {
    FakeDialogServices services;
    FakePeerCore core;
    int closed = 0;
    int notEmpty = 0;

    // The callbacks capture this and the form is built on the fixture's own services and core, so
    // the fixture has to outlive the form and stay at the same address.
    std::unique_ptr<SetPasswordForm> make(bool localSet = false, bool preset = false)
    {
        SetPasswordForm::Options options;
        options.localPasswordSet = localSet;
        options.presetPasswordInUse = preset;
        options.maxLength = 64;
        options.close = [this] { ++closed; };
        options.notEmptyCallback = [this] { ++notEmpty; };
        return std::make_unique<SetPasswordForm>(services, core, options);
    }
};

TEST(SetPasswordFormTest, RulesNameOnlyWhatIsBrokenAndWhitespaceIsNotPartOfThePassword)
{
    struct Case {
        const char* password;
        const char* confirmation;
        const char* passwordError;
        const char* confirmationError;
    };
    // An empty password with the confirmation "x" reports the mismatch alone, not the length or
    // uppercase rule.
    const Case cases[] = {
        {"abcd1234", "abcd1234", "Prompt: uppercase", ""},
        {"Abc1234", "Abc1234", "Prompt: length>=8", ""},
        {"", "x", "", "Prompt: The confirmation is not identical."},
        {"Abcd1234", "Abcd12345", "", "Prompt: The confirmation is not identical."},
    };
    for (const Case& c : cases) {
        FormFixture f;
        auto form = f.make();
        form->passwordField()->setText(c.password);
        form->confirmationField()->setText(c.confirmation);
        form->submit();
        EXPECT_EQ(form->passwordError(), c.passwordError) << c.password;
        EXPECT_EQ(form->confirmationError(), c.confirmationError) << c.password;
        EXPECT_TRUE(f.core.storedPasswords.isEmpty());
    }

    FormFixture f;
    auto form = f.make();
    form->passwordField()->setText("  Abcd1234 ");
    form->confirmationField()->setText("Abcd1234");
    form->submit();
    testing_support::drainEvents();
    // One entry without the outer blanks: the trimmed text is what matched the confirmation and
    // what was stored.
    EXPECT_EQ(f.core.storedPasswords, QStringList{"Abcd1234"});
    EXPECT_EQ(f.closed, 1);
    EXPECT_EQ(f.notEmpty, 1);
}

TEST(SetPasswordFormTest, BlankFieldsCannotSubmitAndRemoveStoresAnEmptyPassword)
{
    FormFixture f;
    auto form = f.make(true);
    form->passwordField()->setText("   ");
    EXPECT_FALSE(form->canSubmit());
    EXPECT_FALSE(form->okButton()->isEnabled());
    form->submit();
    EXPECT_TRUE(f.core.calls.isEmpty());
    ASSERT_NE(form->removeButton(), nullptr);
    EXPECT_EQ(form->tip()->text(), "password-hidden-tip");
    form->removeButton()->click();
    testing_support::drainEvents();
    // One entry holding an empty string is not the same as an empty list: a write did happen, yet
    // notEmptyCallback stayed silent.
    EXPECT_EQ(f.core.storedPasswords, QStringList{""});
    EXPECT_EQ(f.notEmpty, 0);
    EXPECT_EQ(f.closed, 1);

    FormFixture preset;
    auto second = preset.make(false, true);
    EXPECT_EQ(second->removeButton(), nullptr);
    EXPECT_EQ(second->tip()->text(), "preset-password-in-use-tip");
}

TEST(SetPasswordFormTest, OneWriteAtATimeAndAFalseAnswerKeepsTheDialogOpen)
{
    FormFixture f;
    Gate gate;
    f.core.passwordGate = &gate;
    f.core.setPasswordAnswer = false;
    auto form = f.make();
    form->passwordField()->setText("Abcd1234");
    form->confirmationField()->setText("Abcd1234");
    form->submit();
    EXPECT_TRUE(form->busy());
    EXPECT_FALSE(form->passwordField()->isEnabled());
    // This submit() and the direct persistPassword() both come while the gate is shut, so they
    // must return without starting a write of their own.
    form->submit();
    testing_support::await(form->persistPassword("Other123"));
    EXPECT_EQ(f.core.calls.count("mainSetPermanentPasswordWithResult"), 1);
    gate.open();
    testing_support::drainEvents();
    EXPECT_FALSE(form->busy());
    EXPECT_TRUE(form->passwordError().startsWith("Password change not confirmed."));
    EXPECT_EQ(f.closed, 0);
    EXPECT_TRUE(form->passwordField()->isEnabled());

    // The dialog may be gone when the write returns.
    Gate late;
    f.core.passwordGate = &late;
    f.core.setPasswordAnswer = true;
    form->submit();
    form.reset();
    late.open();
    testing_support::drainEvents();
    EXPECT_EQ(f.closed, 0);
    // The refused write counts as well: one entry from it, one from the write that outlived the
    // form.
    EXPECT_EQ(f.core.storedPasswords.size(), 2);
}

} // namespace
