/*
 * Builds two dialogs on top of the session's dialog manager, each as a builder that the manager
 * runs to get the widget. Both are shown detached, so the functions return without waiting and the
 * outcome reaches the caller only through button handlers or onConfirm. The builders hold the
 * services by reference, so those must outlive the dialog.
 */
#include "widgets/common_dialogs.h"

#include "common/dialog_services.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_button.h"
#include "widgets/overlay_dialog_manager.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {

QLabel* sizedLabel(const QString& text, qreal points)
{
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setPointSizeF(points);
    label->setFont(font);
    label->setWordWrap(true);
    return label;
}

// The caller's controls until the dialog takes them; those never taken (the dialog could not be
// shown) are deleted with the last copy of the builder.
struct HandedControls {
    // Guarded pointers, because the caller or a parent widget may delete a control before the
    // builder or the destructor gets to it.
    QPointer<QWidget> content;
    QList<QPointer<QWidget>> buttons;
    ~HandedControls()
    {
        // A parent means that some widget has taken the control and will delete it; only controls
        // without one are still ours.
        if (content && !content->parent())
            delete content;
        for (const QPointer<QWidget>& button : buttons)
            if (button && !button->parent())
                delete button;
    }
};

} // namespace

void msgBoxCommon(OverlayDialogManager& dialogManager, const QString& title, QWidget* content,
                  QList<QWidget*> buttons)
{
    DialogServices& services = dialogManager.services();
    // The controls are made once; a rebuild of this dialog never happens (nothing calls setState).
    auto handed = std::make_shared<HandedControls>();
    // From here on the controls are owned through the shared holder. The caller must not delete or
    // reuse them, even when the dialog is not shown.
    handed->content = content;
    for (QWidget* button : buttons)
        handed->buttons.append(button);
    OverlayDialogManager::Builder<bool> builder =
        [&services, title, handed](std::function<void()>, OverlayDialogManager::Close<bool> close,
                                   QWidget*) -> QWidget* {
        CustomAlertDialog::Options options;
        QLabel* heading = sizedLabel(services.translate(title), 21);
        heading->setObjectName(QStringLiteral("dialogTitle"));
        options.title = heading;
        options.content = handed->content;
        // Buttons deleted in the meantime are left out rather than passed on as null.
        for (const QPointer<QWidget>& button : handed->buttons)
            if (button)
                options.actions.append(button);
        options.contentMaxWidth = 500;
        options.onCancel = [close] { close(std::nullopt); };
        return new CustomAlertDialog(std::move(options), services.isDarkTheme());
    };
    dialogManager.showDetached(std::move(builder), {}, QStringLiteral("msgBoxCommon failed:"));
}

void CommonConfirmDialog(OverlayDialogManager& dialogManager, const QString& content,
                         std::function<void()> onConfirm)
{
    DialogServices& services = dialogManager.services();
    OverlayDialogManager::Builder<bool> builder =
        [&services, content, onConfirm](std::function<void()>, OverlayDialogManager::Close<bool> close,
                                        QWidget*) -> QWidget* {
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        // The text is shown as given, whereas msgBoxCommon translates its title, so the caller
        // passes it already translated.
        QLabel* text = sizedLabel(content, 15);
        text->setObjectName(QStringLiteral("confirmText"));
        text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        column->addWidget(text);
        column->addSpacing(12);

        const auto cancel = [close] { close(std::nullopt); };
        // Both handlers copy what they need, since they run long after the builder has returned.
        // Each closes with no value, so the dialog's result does not tell OK from Cancel; only
        // onConfirm does.
        const auto confirm = [close, onConfirm] {
            // The close comes first, so whatever onConfirm does, such as opening another dialog,
            // starts after this one was told to go.
            close(std::nullopt);
            if (onConfirm)
                onConfirm();
        };
        DialogButtonOptions outline;
        outline.isOutline = true;
        CustomAlertDialog::Options options;
        options.content = body;
        options.actions = {dialogButton(services, QStringLiteral("Cancel"), cancel, outline),
                           dialogButton(services, QStringLiteral("OK"), confirm)};
        options.contentMaxWidth = 500;
        // The same handlers serve the buttons and the keys, so Enter and OK, or Escape and Cancel,
        // cannot drift apart.
        options.onSubmit = confirm;
        options.onCancel = cancel;
        return new CustomAlertDialog(std::move(options), services.isDarkTheme());
    };
    dialogManager.showDetached(std::move(builder), {}, QStringLiteral("CommonConfirmDialog failed:"));
}
