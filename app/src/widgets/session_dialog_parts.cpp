/*
 * Shared building blocks for session dialogs: small widget makers and a short way to show a
 * dialog. A caller describes its dialog as a SimpleDialog, and showSimple() turns that into
 * buttons and a CustomAlertDialog inside a builder given to the overlay manager. okCancelDialog()
 * fills in such a description, while showCancelNotice() both describes and shows one.
 */
#include "widgets/session_dialog_parts.h"

#include "common/dialog_services.h"
#include "core/platform_ffi.h"
#include "generated_bridge/tavrix_impl.h"
#include "models/ffi.h"
#include "widgets/close_connection.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_button.h"
#include "widgets/msg_box.h"
#include "widgets/overlay_dialog_manager.h"

namespace session_dialogs {

TavrixImpl& core(const FFI& session)
{
    return session.environment().platformFfi->ffiBind();
}

// Putting the session id in front keeps the same kind of dialog in two sessions under different
// tags.
QString tagOf(const QUuid& sessionId, const QString& suffix)
{
    return sessionId.toString(QUuid::WithoutBraces) + suffix;
}

// The format is set before the text so that markup in it is shown literally. With `points` at zero
// or below the default font size stays.
QLabel* plainLabel(const QString& text, qreal points, bool wrap)
{
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(wrap);
    if (points > 0) {
        QFont font = label->font();
        font.setPointSizeF(points);
        label->setFont(font);
    }
    return label;
}

QCheckBox* checkBox(const QString& label, bool checked, std::function<void(bool)> onChange)
{
    auto* box = new QCheckBox(label);
    // Set before connecting, so the initial state is not reported as a change.
    box->setChecked(checked);
    QObject::connect(box, &QCheckBox::toggled, box, [onChange](bool value) {
        if (onChange)
            onChange(value);
    });
    return box;
}

// Nothing is built here: `make` runs inside the builder, so each run of the builder creates fresh
// widgets. `make` is copied into it, whereas the services are held by reference and must outlive
// it.
void showSimple(OverlayDialogManager& manager,
                std::function<SimpleDialog(std::function<void()> close, std::function<void()> setState)> make,
                std::optional<QString> tag, const QString& what)
{
    DialogServices& services = manager.services();
    OverlayDialogManager::Builder<bool> builder = [&services, make](std::function<void()> setState,
                                                                    OverlayDialogManager::Close<bool> close,
                                                                    QWidget*) -> QWidget* {
        // These dialogs carry no result, so the close function given to `make` always closes with
        // an empty value.
        SimpleDialog dialog = make([close] { close(std::nullopt); }, std::move(setState));
        CustomAlertDialog::Options options;
        options.title = dialog.title;
        options.content = dialog.content;
        options.contentMaxWidth = kMaxWidth;
        QList<QPushButton*> made;
        for (const Button& button : dialog.buttons) {
            DialogButtonOptions look;
            look.isOutline = button.outline;
            look.buttonStyle = button.style;
            QPushButton* one = dialogButton(services, button.label, button.action, look);
            options.actions.append(one);
            made.append(one);
        }
        // Hands over the finished buttons in the order of `dialog.buttons`, so a caller can pick
        // one by index, for example to disable it.
        if (dialog.onButtons)
            dialog.onButtons(made);
        options.onSubmit = dialog.onSubmit;
        options.onCancel = dialog.onCancel;
        return new CustomAlertDialog(std::move(options), services.isDarkTheme());
    };
    OverlayDialogManager::ShowOptions show;
    show.tag = std::move(tag);
    manager.showDetached(std::move(builder), std::move(show), what);
}

SimpleDialog okCancelDialog(DialogServices& services, const QString& titleKey, QWidget* content,
                            std::function<void()> submit, std::function<void()> cancel)
{
    QLabel* title = plainLabel(services.translate(titleKey), 21, false);
    title->setObjectName(QStringLiteral("dialogTitle"));
    SimpleDialog dialog;
    dialog.title = title;
    dialog.content = content;
    // The buttons take copies of both callbacks, so this has to come before the moves below, which
    // may leave the originals empty.
    dialog.buttons = {{QStringLiteral("Cancel"), cancel, true}, {QStringLiteral("OK"), submit}};
    dialog.onSubmit = std::move(submit);
    dialog.onCancel = std::move(cancel);
    return dialog;
}

// A notice whose Cancel button and cancel action do the same thing: close the connection. The
// close function passed to the builder is ignored, and the texts are captured by value because the
// builder may run after this call returns.
void showCancelNotice(OverlayDialogManager& manager, const QString& type, const QString& title,
                      const QString& text, std::optional<QString> tag, const QString& what)
{
    DialogServices& services = manager.services();
    showSimple(
        manager,
        [=, &services](std::function<void()>, std::function<void()>) {
            const auto cancel = [&services] { closeConnection(services); };
            SimpleDialog dialog;
            dialog.content = msgboxContent(services, type, title, text);
            dialog.buttons = {{QStringLiteral("Cancel"), cancel, true}};
            dialog.onCancel = cancel;
            return dialog;
        },
        std::move(tag), what);
}

} // namespace session_dialogs
