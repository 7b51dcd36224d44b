#include "widgets/session_dialog_parts.h"

#include "common/dialog_services.h"
#include "core/platform_ffi.h"
#include "generated_bridge/tavrix_impl.h"
#include "models/ffi.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_button.h"
#include "widgets/overlay_dialog_manager.h"

namespace session_dialogs {

TavrixImpl& core(const FFI& session)
{
    return session.environment().platformFfi->ffiBind();
}

QString tagOf(const QUuid& sessionId, const QString& suffix)
{
    return sessionId.toString(QUuid::WithoutBraces) + suffix;
}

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
    box->setChecked(checked);
    QObject::connect(box, &QCheckBox::toggled, box, [onChange](bool value) {
        if (onChange)
            onChange(value);
    });
    return box;
}

void showSimple(OverlayDialogManager& manager,
                std::function<SimpleDialog(std::function<void()> close, std::function<void()> setState)> make,
                std::optional<QString> tag, const QString& what)
{
    DialogServices& services = manager.services();
    OverlayDialogManager::Builder<bool> builder = [&services, make](std::function<void()> setState,
                                                                    OverlayDialogManager::Close<bool> close,
                                                                    QWidget*) -> QWidget* {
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

} // namespace session_dialogs
