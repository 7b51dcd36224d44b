/*
 * Creates the dialogs' push buttons from a translation key, an action and optional looks, all
 * sharing two style sheets.
 */
#include "widgets/dialog_button.h"

#include "common/dialog_services.h"

namespace {

const QString kFilledStyle = QStringLiteral(
    "QPushButton { background: #0071FF; color: white; border: none; border-radius: 4px; padding: 8px 16px; }"
    "QPushButton:hover { background: #1A80FF; }"
    "QPushButton:disabled { background: #BDBDBD; color: #F5F5F5; }");
// The padding is one pixel less than in the filled style to make room for the border: 7 + 1 = 8
// and 15 + 1 = 16, so both kinds come out the same size.
const QString kOutlineStyle = QStringLiteral(
    "QPushButton { background: transparent; color: #0071FF; border: 1px solid #0071FF; border-radius: 4px;"
    " padding: 7px 15px; }"
    "QPushButton:hover { background: rgba(0, 113, 255, 20); }"
    "QPushButton:disabled { color: #9E9E9E; border-color: #BDBDBD; }");

} // namespace

QString dialogButtonStyleSheet(bool outline)
{
    return outline ? kOutlineStyle : kFilledStyle;
}

QPushButton* dialogButton(DialogServices& services, const QString& label, std::function<void()> onPressed,
                          const DialogButtonOptions& options)
{
    auto* button = new QPushButton(services.translate(label));
    // The untranslated key is the name, so a button can be found whatever the language.
    button->setObjectName(label);
    button->setCursor(Qt::PointingHandCursor);
    if (options.icon)
        button->setIcon(*options.icon);
    if (options.style)
        button->setFont(*options.style);
    // `buttonStyle` goes after the filled rules so that it wins over equal selectors; an outlined
    // button ignores it.
    button->setStyleSheet(options.isOutline ? kOutlineStyle : kFilledStyle + options.buttonStyle);
    button->setEnabled(bool(onPressed));
    if (onPressed)
        QObject::connect(button, &QPushButton::clicked, button, [onPressed] { onPressed(); });
    return button;
}
