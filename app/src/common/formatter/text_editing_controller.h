// A text field's model: its text and selection, with listeners, written from inside and outside.
#pragma once

#include "common/formatter/text_editing_value.h"

#include <QObject>

// Owned by whoever made it (usually a page's state); UI thread only. A bound QLineEdit follows
// every change; writes from code notify as edits do.
class TextEditingController : public QObject {
    Q_OBJECT
public:
    explicit TextEditingController(QObject* parent = nullptr) : QObject(parent) {}

    const TextEditingValue& value() const { return m_value; }
    QString text() const { return m_value.text; }
    // Puts the caret at the end of the new text.
    void setText(const QString& text);
    void setValue(const TextEditingValue& value);

signals:
    void changed();

private:
    TextEditingValue m_value;
};
