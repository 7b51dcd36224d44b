/*
 * Puts unsaved settings to the user in two ways that share one draft: a confirm dialog before
 * leaving, and a bar that follows the draft's state. The dialog's buttons are wired in
 * confirmBuilder, and its save runs as a detached coroutine that closes the dialog only on
 * success, which gives settingsConfirmClose its answer. The bar repaints from the draft's changed
 * signal and runs its hooks after a save. Both saves can outlast the widgets that started them, so
 * each checks that its widget still exists after waiting and before touching it.
 */
#include "widgets/settings_save_bar.h"

#include "common/dialog_services.h"
#include "common/lifetime_guard.h"
#include "models/settings_draft.h"
#include "utils/detached_task.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_button.h"
#include "widgets/overlay_dialog_manager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

using namespace settings_texts;

// A dialog button whose label is shown as given.
QPushButton* fixedButton(const char* label, bool outline, std::function<void()> onPressed)
{
    // The constants are UTF-8 bytes and the label doubles as the object name; nothing goes through
    // translation.
    auto* button = new QPushButton(QString::fromUtf8(label));
    button->setObjectName(QString::fromUtf8(label));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(dialogButtonStyleSheet(outline));
    QObject::connect(button, &QPushButton::clicked, button, [onPressed] { onPressed(); });
    return button;
}

QLabel* plainText(const QString& text, const char* name)
{
    auto* label = new QLabel(text);
    label->setObjectName(QString::fromLatin1(name));
    // Error texts pass through here too, so any markup in them must appear literally instead of
    // being rendered.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QLabel* dialogTitle(const char* text)
{
    QLabel* title = plainText(QString::fromUtf8(text), "dialogTitle");
    title->setProperty("textStyle", QStringLiteral("titleLarge"));
    return title;
}

// The confirm dialog's controls while it is shown.
struct ConfirmState {
    // Weak pointers, because the saving coroutine shares this state and may still hold it after
    // the dialog has deleted its label and buttons.
    QPointer<QLabel> body;
    QList<QPointer<QPushButton>> buttons;

    void setBusy(bool busy)
    {
        for (const QPointer<QPushButton>& button : buttons)
            if (button)
                button->setEnabled(!busy);
    }
};

// Everything is taken by pointer or by value, so the coroutine's frame keeps its own copies once
// the click handler has returned; only the draft itself must outlive it.
QCoro::Task<> saveFromDialog(SettingsDraft* draft, std::shared_ptr<ConfirmState> state,
                             OverlayDialogManager::Close<bool> close, std::function<void()> applySaved)
{
    state->setBusy(true);
    // The body label stands for the whole dialog: once it is gone, neither the texts nor `close`
    // may be used.
    LifetimeGuard shown(state->body.data());
    try {
        co_await draft->save();
    } catch (const TaskCancelled&) {
        // Passed on separately so that a cancelled task is not reported to the user as a failed
        // save.
        throw;
    } catch (const std::exception& error) {
        // The buttons come back and the error replaces the question, so the user can save again,
        // discard or go back in the same dialog.
        if (shown) {
            state->setBusy(false);
            state->body->setText(settingsErrorText(error));
        }
        co_return;
    }
    if (shown)
        close(true);
    // Runs even when the dialog has gone meanwhile, since the settings were saved all the same.
    if (applySaved)
        applySaved();
}

// The returned builder keeps a pointer to the draft and a reference to the services, so both must
// outlive the dialog.
OverlayDialogManager::Builder<bool> confirmBuilder(SettingsDraft& draft, DialogServices& services,
                                                   std::function<void()> applySaved)
{
    SettingsDraft* shared = &draft;
    return [shared, &services, applySaved](std::function<void()>, OverlayDialogManager::Close<bool> close,
                                           QWidget*) -> QWidget* {
        auto state = std::make_shared<ConfirmState>();
        // An error left from an earlier save takes the place of the usual question when the dialog
        // opens.
        const QString error = shared->lastError();
        QLabel* body = plainText(error.isEmpty() ? QString::fromUtf8(kConfirmBody) : error, "confirmBody");
        state->body = body;
        const auto back = [close] { close(false); };
        const auto discard = [shared, close] {
            shared->discard();
            close(true);
        };
        const auto save = [shared, state, close, applySaved] {
            runDetached(saveFromDialog(shared, state, close, applySaved),
                        QStringLiteral("Saving the settings failed:"));
        };
        CustomAlertDialog::Options options;
        options.title = dialogTitle(kConfirmTitle);
        options.content = body;
        QPushButton* saveButton = fixedButton(kSave, false, save);
        options.actions = {fixedButton(kBack, true, back), fixedButton(kDiscard, true, discard), saveButton};
        // The cast holds because each action above comes from fixedButton. Listing all three lets
        // setBusy block going back and discarding while a save is running.
        for (QWidget* button : options.actions)
            state->buttons << static_cast<QPushButton*>(button);
        options.onCancel = back;
        return new CustomAlertDialog(std::move(options), services.isDarkTheme());
    };
}

// "Speichern fehlgeschlagen" with the error's text and "OK".
void showSaveFailure(OverlayDialogManager& dialogs, const QString& text)
{
    // Submitting, cancelling and "OK" all end the dialog the same way; the builder holds its own
    // copy of the text.
    DialogServices& services = dialogs.services();
    OverlayDialogManager::Builder<bool> builder = [&services, text](std::function<void()>,
                                                                    OverlayDialogManager::Close<bool> close,
                                                                    QWidget*) -> QWidget* {
        const auto ok = [close] { close(true); };
        CustomAlertDialog::Options options;
        options.title = dialogTitle(kSaveFailed);
        options.content = plainText(text, "saveFailure");
        options.actions = {fixedButton("OK", false, ok)};
        options.onSubmit = ok;
        options.onCancel = ok;
        return new CustomAlertDialog(std::move(options), services.isDarkTheme());
    };
    dialogs.showDetached(std::move(builder), {}, QStringLiteral("The save failure dialog failed:"));
}

} // namespace

QCoro::Task<bool> settingsConfirmClose(SettingsDraft& draft, OverlayDialogManager& dialogs,
                                       std::function<void()> applySavedPreferences)
{
    if (!draft.dirty())
        co_return true;
    LifetimeGuard guard(&dialogs);
    OverlayDialogManager::ShowOptions options;
    options.tag = QString::fromLatin1(kConfirmTag);
    auto shown = dialogs.show<bool>(
        confirmBuilder(draft, dialogs.services(), std::move(applySavedPreferences)), std::move(options));
    // No value means the dialog ended without one of its buttons answering; that counts as false,
    // so the caller stays and the staged changes are kept.
    const std::optional<bool> answer = co_await std::move(shown);
    guard.check();
    co_return answer.value_or(false);
}

SettingsSaveBar::SettingsSaveBar(SettingsDraft& draft, OverlayDialogManager& dialogs, Hooks hooks,
                                 QWidget* parent)
    : QWidget(parent), m_draft(draft), m_dialogs(dialogs), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("settingsSaveBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    m_text = plainText(QString(), "saveBarText");
    row->addWidget(m_text, 1);
    m_discard = fixedButton(kDiscard, true, [this] { discard(); });
    // Replaces the name taken from the label, which the confirm dialog's button of the same text
    // also carries.
    m_discard->setObjectName(QStringLiteral("saveBarDiscard"));
    row->addWidget(m_discard);
    m_save = fixedButton(kSave, false,
                         [this] { runDetached(save(), QStringLiteral("Saving the settings failed:")); });
    m_save->setObjectName(QStringLiteral("saveBarSave"));
    row->addWidget(m_save);
    connect(&m_draft, &SettingsDraft::changed, this, &SettingsSaveBar::refresh);
    // The signal only covers later changes, so the first state is shown by hand.
    refresh();
}

void SettingsSaveBar::refresh()
{
    // With three staged changes this reads "3 ungespeicherte Aenderungen"; the constant brings its
    // own leading space.
    m_text->setText(m_draft.dirty() ? QString::number(m_draft.count()) + QString::fromUtf8(kUnsaved)
                                    : QString::fromUtf8(kIdle));
    const bool usable = !m_draft.saving() && m_draft.dirty();
    m_discard->setEnabled(usable);
    m_save->setEnabled(usable);
    m_save->setText(QString::fromUtf8(m_draft.saving() ? kSaving : kSave));
}

void SettingsSaveBar::discard()
{
    // Repeats the buttons' condition because this method is public and can be called without them.
    if (m_draft.saving() || !m_draft.dirty())
        return;
    // The draft is emptied first so that the rebuilt pages do not show the discarded values.
    m_draft.discard();
    if (m_hooks.rebuildPages)
        m_hooks.rebuildPages();
}

QCoro::Task<> SettingsSaveBar::save()
{
    LifetimeGuard page(this);
    try {
        co_await m_draft.save();
        page.check();
        if (m_hooks.updatePasswordModel) {
            // A local copy keeps the callable and its captures alive while its task is suspended,
            // even if the bar and its hooks are destroyed meanwhile.
            const auto update = m_hooks.updatePasswordModel;
            co_await update();
        }
        // The update was a second wait, so the bar may have gone since the check above; the
        // remaining hooks are then skipped.
        if (!page)
            co_return;
        if (m_hooks.rebuildPages)
            m_hooks.rebuildPages();
        if (m_hooks.notice)
            m_hooks.notice(QString::fromUtf8(kSaved), kNoticeDuration);
        if (m_hooks.applySavedPreferences)
            m_hooks.applySavedPreferences();
    } catch (const TaskCancelled&) {
        throw;
    } catch (const std::exception& error) {
        if (page)
            showSaveFailure(m_dialogs, settingsErrorText(error));
    }
}
