// Binds a QLineEdit to a text controller both ways, optionally through an input formatter.
#pragma once

#include "common/formatter/text_editing_value.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QLineEdit;
class TextEditingController;

// A child of the line edit, so it ends with it. The controller is not owned and may end first.
class TextFieldBinding : public QObject {
    Q_OBJECT
public:
    using Formatter =
        std::function<TextEditingValue(const TextEditingValue& oldValue, const TextEditingValue& newValue)>;

    TextFieldBinding(QLineEdit* field, TextEditingController* controller, Formatter formatter = {});

private:
    void showController();
    void takeEdit();
    void takeCursor();
    // The controller's text and selection as a formatter's value (no composing range).
    TextEditingValue currentValue() const;

    QLineEdit* m_field;                           // the parent
    QPointer<TextEditingController> m_controller; // not owned
    Formatter m_formatter;
    bool m_writing = false; // set while this binding writes the field
};
