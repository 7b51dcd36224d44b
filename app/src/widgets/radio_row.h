// A compact row with a title and a radio at its trailing end, selected when its value is the
// group's value.
#pragma once

#include <QHBoxLayout>
#include <QRadioButton>
#include <QWidget>

#include <functional>

template <typename T>
QWidget* getRadio(QWidget* title, const T& value, const T& groupValue,
                  std::function<void(const T&)> onChanged, bool dense = true)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(dense ? 4 : 16, dense ? 0 : 4, dense ? 4 : 16, dense ? 0 : 4);
    layout->setSpacing(dense ? 4 : 12);
    if (title)
        layout->addWidget(title, 1);
    auto* radio = new QRadioButton;
    radio->setObjectName(QStringLiteral("radio"));
    radio->setAutoExclusive(false);
    radio->setChecked(value == groupValue);
    // The group decides what is selected; a click only reports the choice.
    QObject::connect(radio, &QRadioButton::clicked, radio, [radio, value, groupValue, onChanged] {
        radio->setChecked(value == groupValue);
        if (onChanged)
            onChanged(value);
    });
    layout->addWidget(radio, 0, Qt::AlignRight);
    return row;
}
