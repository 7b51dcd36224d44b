/*
 * Builds one row with a label and a check box inside a flat push button. A click on the row or on
 * the box ends in the same two steps, tryPop and then a setOption that is not awaited. The box is
 * driven by currentValue through a listener, so it moves when the option does and not when it is
 * clicked.
 */
#include "widgets/menu_entry_switch_base.h"

#include "utils/detached_task.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace {

constexpr int kRowHeight = 20;

} // namespace

QList<PopupMenuEntry> MenuEntrySwitchBase::build(QWidget* context, const MenuConfig& config)
{
    // The default style is derived once, from the first context, and reused by later builds.
    if (!textStyle)
        textStyle = std::make_shared<Observable<MenuTextStyle>>(enabledStyle(context));
    const auto self = std::static_pointer_cast<MenuEntrySwitchBase>(shared_from_this());
    // The context may be destroyed before a click comes; the QPointer then reads as null.
    const QPointer<QWidget> where(context);

    auto* row = new QPushButton;
    row->setObjectName(QStringLiteral("switchRow"));
    row->setFlat(true);
    row->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; }"));
    row->setFixedHeight(kRowHeight);
    if (config.boxWidth)
        row->setFixedWidth(int(*config.boxWidth));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(padding.value_or(QMargins()));
    layout->setSpacing(8);
    auto* label = new QLabel(text);
    label->setFont(textStyle->value().font(label->font()));
    // HexArgb keeps the alpha: 0xDD000000 becomes "#dd000000".
    label->setStyleSheet(QStringLiteral("color: %1;").arg(textStyle->value().colour.name(QColor::HexArgb)));
    layout->addWidget(label);
    layout->addStretch();
    auto* box = new QCheckBox;
    box->setObjectName(QStringLiteral("switchBox"));
    box->setChecked(currentValue().value());
    layout->addWidget(box);

    const QPointer<QCheckBox> shownBox(box);
    // setChecked does not emit clicked, so an update from here never runs the click handler below.
    currentValue().listen([shownBox](const bool& value) {
        if (shownBox)
            shownBox->setChecked(value);
    });
    const QPointer<QLabel> shownLabel(label);
    textStyle->listen([shownLabel](const MenuTextStyle& style) {
        if (!shownLabel)
            return;
        shownLabel->setFont(style.font(shownLabel->font()));
        shownLabel->setStyleSheet(QStringLiteral("color: %1;").arg(style.colour.name(QColor::HexArgb)));
    });

    // Read once per build, so the row keeps this state until the menu is built again.
    const bool usable = isEnabled();
    row->setEnabled(usable);
    // The row has no checked state of its own, so it asks for the opposite of the current value.
    QObject::connect(row, &QPushButton::clicked, row, [self, where] {
        self->tryPop(where);
        runDetached(self->setOption(!self->currentValue().value()),
                    QStringLiteral("Failed to set the option:"));
    });
    // Qt has already toggled the box when this runs, and `checked` holds the wanted value. With
    // the option false, a click passes true, the box goes back to false, and it turns on only when
    // setOption updates the value.
    QObject::connect(box, &QCheckBox::clicked, box, [self, where, shownBox](bool checked) {
        // The box shows the option's value, never its own toggling.
        if (shownBox)
            shownBox->setChecked(self->currentValue().value());
        self->tryPop(where);
        runDetached(self->setOption(checked), QStringLiteral("Failed to set the option:"));
    });

    PopupMenuItem item;
    item.height = kRowHeight;
    // Padding is applied by the row's layout, so the item adds none.
    item.padding = QMargins();
    item.child = row;
    return {item};
}
