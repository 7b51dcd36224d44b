/*
 * Lets the user type a permanent password twice, checks it and writes it through the core, or
 * removes the one that is set. Edits flow from the fields into the shared typed text, the submit
 * flag and then refresh(), which redraws the whole form from its state. submit() validates and
 * passes the text to persistPassword(), which runs the write under a shared guard; while the guard
 * is busy, the inputs and buttons are disabled. The form can be destroyed during a write, so the
 * coroutine and the busy listener consult a shared open flag before they touch it.
 */
#include "widgets/set_password_dialog.h"

#include "common/app_assets.h"
#include "common/dialog_services.h"
#include "common/svg_color.h"
#include "models/peer_core_calls.h"
#include "utils/detached_task.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_button.h"
#include "widgets/overlay_dialog_manager.h"
#include "widgets/password_strength_indicator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Shown when the write ends with false, which is not proof that nothing was saved. It also serves
// as the translation key, so a change of wording needs the same change in the translations.
constexpr const char* kNotConfirmed =
    "Password change not confirmed. Check the host connection and matching client/service versions. After a "
    "timeout, the change may already have been saved.";

} // namespace

// The order matters: the rules must exist before the chips are made from them, and the widgets
// that refresh() touches before its first call at the end. The services and the core are held by
// reference and must outlive the form.
SetPasswordForm::SetPasswordForm(DialogServices& services, PeerCoreCalls& core, Options options,
                                 QWidget* parent)
    : QWidget(parent), m_services(services), m_core(core), m_options(std::move(options))
{
    const Translate translate = [&services](const QString& key) { return services.translate(key); };
    m_rules.push_back(std::make_unique<DigitValidationRule>(translate));
    m_rules.push_back(std::make_unique<UppercaseValidationRule>(translate));
    m_rules.push_back(std::make_unique<LowercaseValidationRule>(translate));
    m_rules.push_back(std::make_unique<MinCharactersValidationRule>(translate, 8));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // Builds a caption, a hidden-text field and an error line beneath it. The error line is handed
    // back through the reference argument, the field as the result.
    const auto field = [this, &column](const char* label, const char* name, QLabel*& errorLine) {
        column->addWidget(new QLabel(translated(label), this));
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setEchoMode(QLineEdit::Password);
        // A limit of zero or less leaves the line edit's own default in place.
        if (m_options.maxLength > 0)
            edit->setMaxLength(m_options.maxLength);
        column->addWidget(edit);
        errorLine = new QLabel(this);
        errorLine->setWordWrap(true);
        errorLine->setStyleSheet(QStringLiteral("color: #ff4d4f"));
        errorLine->hide();
        column->addWidget(errorLine);
        return edit;
    };
    m_password = field("Password", "passwordField", m_passwordErrorLine);
    // The indicator shares the typed text with this form, so setting `m_typed` is enough to keep
    // it up to date.
    column->addWidget(new PasswordStrengthIndicator(services, m_typed, 0.33, 0.67, this));
    m_confirmation = field("Confirmation", "confirmationField", m_confirmationErrorLine);
    m_progress = new QProgressBar(this);
    // An empty range makes Qt show a moving busy bar instead of a percentage, as the write reports
    // no progress.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(4);
    m_progress->hide();
    column->addWidget(m_progress);
    // A password set locally takes precedence over a preset one; with neither, no tip is built and
    // `m_tip` stays null.
    const QString tipKey = m_options.localPasswordSet      ? QStringLiteral("password-hidden-tip")
                           : m_options.presetPasswordInUse ? QStringLiteral("preset-password-in-use-tip")
                                                           : QString();
    if (!tipKey.isEmpty()) {
        auto* row = new QHBoxLayout;
        auto* icon = new QLabel(this);
        icon->setPixmap(renderSvg(assetPath(QStringLiteral("assets/icons/peers/info.svg")), QSize(16, 16)));
        row->addWidget(icon);
        m_tip = new QLabel(services.translate(tipKey), this);
        m_tip->setObjectName(QStringLiteral("passwordTip"));
        m_tip->setWordWrap(true);
        row->addWidget(m_tip, 1);
        column->addLayout(row);
    }
    auto* chips = new QHBoxLayout;
    // One chip per rule, in rule order. refresh() pairs the two by index and relies on this.
    for (const auto& rule : m_rules) {
        auto* chip = new QLabel(rule->name(), this);
        chip->setObjectName(QStringLiteral("ruleChip"));
        m_chips.append(chip);
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    column->addLayout(chips);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    DialogButtonOptions outline;
    outline.isOutline = true;
    outline.icon = QIcon(renderSvg(assetPath(QStringLiteral("assets/icons/close.svg")), QSize(16, 16)));
    m_cancel = dialogButton(
        services, QStringLiteral("Cancel"), [this] { cancel(); }, outline);
    buttons->addWidget(m_cancel);
    // Without a local password there is nothing to remove, so the button is not made and
    // `m_remove` stays null; refresh() tests for that.
    if (m_options.localPasswordSet) {
        DialogButtonOptions red;
        red.buttonStyle = QStringLiteral("QPushButton { background: #ff4d4f; }");
        red.icon = QIcon(renderSvg(assetPath(QStringLiteral("assets/icons/peers/delete.svg")), QSize(16, 16),
                                   SvgColorFilter{QColor(Qt::white)}));
        m_remove = dialogButton(
            services, QStringLiteral("Remove"),
            [this] {
                // An empty text stands for removal. It skips the rules and the confirmation, which
                // only submit() checks.
                runDetached(persistPassword(QString()), QStringLiteral("removing the password failed:"));
            },
            red);
        m_remove->setObjectName(QStringLiteral("removeButton"));
        buttons->addWidget(m_remove);
    }
    DialogButtonOptions done;
    done.icon = QIcon(renderSvg(assetPath(QStringLiteral("assets/icons/peers/done.svg")), QSize(16, 16),
                                SvgColorFilter{QColor(Qt::white)}));
    m_ok = dialogButton(
        services, QStringLiteral("OK"), [this] { submit(); }, done);
    m_ok->setObjectName(QStringLiteral("okButton"));
    buttons->addWidget(m_ok);
    column->addLayout(buttons);

    // The text is trimmed here as in submit(), so the chips and the strength rating judge the same
    // text that would be written. An edit also clears this field's old error but leaves the other
    // field's.
    connect(m_password, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_typed->set(text.trimmed());
        m_passwordError.clear();
        updateCanSubmit();
        refresh();
    });
    connect(m_confirmation, &QLineEdit::textChanged, this, [this] {
        m_confirmationError.clear();
        updateCanSubmit();
        refresh();
    });
    // The guard can outlive the form, since a running write holds it too. The listener therefore
    // looks at the flag first and leaves the form alone once it is false or gone.
    const std::weak_ptr<bool> open = m_dialogOpen;
    m_guard->busy.listen([this, open](const bool&) {
        if (!open.expired() && *open.lock())
            refresh();
    });
    m_password->setFocus();
    refresh();
}

// Tells a write still in progress, and the busy listener, that the form's members may no longer be
// used.
SetPasswordForm::~SetPasswordForm()
{
    *m_dialogOpen = false;
}

QString SetPasswordForm::translated(const char* key) const
{
    return m_services.translate(QString::fromLatin1(key));
}

QList<bool> SetPasswordForm::ruleStates() const
{
    QList<bool> states;
    for (const auto& rule : m_rules)
        states.append(rule->validate(m_typed->value()));
    return states;
}

// One filled field is enough to enable OK, so a lone confirmation can be submitted and gets the
// mismatch message. Blanks alone do not count as filled.
void SetPasswordForm::updateCanSubmit()
{
    m_canSubmit = !m_password->text().trimmed().isEmpty() || !m_confirmation->text().trimmed().isEmpty();
}

// Brings the widgets in line with the members, so it must follow each change of the errors, the
// submit flag or the busy state. It changes no state of its own.
void SetPasswordForm::refresh()
{
    const bool isBusy = busy();
    m_password->setEnabled(!isBusy);
    m_confirmation->setEnabled(!isBusy);
    m_progress->setVisible(isBusy);
    m_cancel->setEnabled(!isBusy);
    if (m_remove)
        m_remove->setEnabled(!isBusy);
    m_ok->setEnabled(m_canSubmit && !isBusy);
    m_passwordErrorLine->setText(m_passwordError);
    m_passwordErrorLine->setVisible(!m_passwordError.isEmpty());
    m_confirmationErrorLine->setText(m_confirmationError);
    m_confirmationErrorLine->setVisible(!m_confirmationError.isEmpty());
    const QList<bool> states = ruleStates();
    for (int i = 0; i < m_chips.size(); ++i)
        m_chips[i]->setStyleSheet(
            states[i] ? QStringLiteral("color: #0A9471; background: #D0F7ED; padding: 2px 6px;")
                      : QStringLiteral("color: #c6569d; background: #f7cde8; padding: 2px 6px;"));
}

// Does nothing during a write, so this route cannot close the form before the result is known.
void SetPasswordForm::cancel()
{
    if (!busy() && m_options.close)
        m_options.close();
}

// Tests the state itself, because the dialog's submit action gets here without passing through the
// OK button.
void SetPasswordForm::submit()
{
    if (!m_canSubmit || busy())
        return;
    m_passwordError.clear();
    m_confirmationError.clear();
    refresh();
    const QString password = m_password->text().trimmed();
    // An empty password skips the rules. It cannot match the confirmation here, since OK needs one
    // filled field, so it ends in the mismatch message and not in a removal.
    if (!password.isEmpty()) {
        QStringList broken;
        for (const auto& rule : m_rules) {
            if (!rule->validate(password))
                broken.append(rule->name());
        }
        // The broken rules are gathered first and named in one message, joined by commas: two of
        // them read "Prompt: first, second".
        if (!broken.isEmpty()) {
            m_passwordError = translated("Prompt") + QStringLiteral(": ") + broken.join(QStringLiteral(", "));
            refresh();
            return;
        }
    }
    if (m_confirmation->text().trimmed() == password) {
        runDetached(persistPassword(password), QStringLiteral("setting the password failed:"));
    } else {
        m_confirmationError =
            translated("Prompt") + QStringLiteral(": ") + translated("The confirmation is not identical.");
        refresh();
    }
}

QCoro::Task<> SetPasswordForm::persistPassword(QString text)
{
    // A second write is refused while one is running.
    if (busy())
        co_return;
    // The guard, the core and the open flag outlive this form; nothing else is touched once it is gone.
    const auto guard = m_guard;
    const auto open = m_dialogOpen;
    PeerCoreCalls* core = &m_core;
    // The task is started before it is awaited, so the refresh below can already show the form as
    // busy. The lambda copies the core pointer and the text and does not use the form.
    QCoro::Task<std::optional<bool>> running =
        guard->run([core, text]() { return core->mainSetPermanentPasswordWithResult(text); });
    if (*open) {
        m_passwordError.clear();
        m_confirmationError.clear();
        refresh();
    }
    const std::optional<bool> result = co_await std::move(running);
    // The flag comes first, because after the wait the form may be gone. An empty result leaves
    // the form as it stands, with neither an error nor a close.
    if (!*open || !result)
        co_return;
    // The callback runs for a new password but not for a removal. Closing comes last, as it may
    // end the form's life.
    if (*result) {
        if (!text.isEmpty() && m_options.notEmptyCallback)
            m_options.notEmptyCallback();
        if (m_options.close)
            m_options.close();
    } else {
        m_passwordError = translated(kNotConfirmed);
        refresh();
    }
}

// The dialogs and the core are held by reference across the waits, so both must stay alive until
// the task completes.
QCoro::Task<> setPasswordDialog(OverlayDialogManager& dialogs, PeerCoreCalls& core,
                                std::function<void()> notEmptyCallback)
{
    const bool localSet =
        co_await core.mainGetCommon(QStringLiteral("local-permanent-password-set")) == "true";
    const bool presetSet = co_await core.mainGetCommon(QStringLiteral("permanent-password-set")) == "true";
    SetPasswordForm::Options options;
    options.localPasswordSet = localSet;
    // The preset flag means a password is in use that was not set locally: set true and local
    // false give true, while both true give false.
    options.presetPasswordInUse = presetSet && !localSet;
    options.maxLength = core.mainMaxEncryptLen();
    options.notEmptyCallback = std::move(notEmptyCallback);
    DialogServices& services = dialogs.services();
    OverlayDialogManager::Builder<bool> builder =
        [&services, &core, options](std::function<void()>, OverlayDialogManager::Close<bool> close,
                                    QWidget*) mutable -> QWidget* {
        // The options are copied, not moved, so the builder keeps its own set and can run again.
        // Closing passes no value, whether the write succeeded or the user cancelled.
        SetPasswordForm::Options formOptions = options;
        formOptions.close = [close] { close(std::nullopt); };
        auto* form = new SetPasswordForm(services, core, formOptions);
        auto* title = new QWidget;
        auto* row = new QHBoxLayout(title);
        row->setContentsMargins(0, 0, 0, 0);
        auto* key = new QLabel(title);
        key->setPixmap(renderSvg(assetPath(QStringLiteral("assets/icons/peers/key.svg")), QSize(22, 22)));
        row->addWidget(key);
        auto* text = new QLabel(services.translate(QStringLiteral("Set Password")), title);
        text->setObjectName(QStringLiteral("dialogTitle"));
        row->addWidget(text, 1);
        CustomAlertDialog::Options dialog;
        dialog.title = title;
        dialog.content = form;
        dialog.contentMaxWidth = 500;
        // The alert dialog's actions may be called after the form is destroyed; the pointer then
        // reads null and they do nothing. They go through the form's own methods, so its busy and
        // submit checks apply to them too.
        const QPointer<SetPasswordForm> handle(form);
        dialog.onSubmit = [handle] {
            if (handle)
                handle->submit();
        };
        dialog.onCancel = [handle] {
            if (handle)
                handle->cancel();
        };
        return new CustomAlertDialog(std::move(dialog), services.isDarkTheme());
    };
    QCoro::Task<std::optional<bool>> shown = dialogs.show(std::move(builder));
    co_await std::move(shown);
}
