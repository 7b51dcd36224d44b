/*
 * Keeps a line edit and a text controller showing the same text and selection. Controller changes
 * are written to the field, while typing and caret moves go back to the controller, typing through
 * the optional formatter first. A shared flag stops the field's own signals from echoing a write.
 */
#include "widgets/text_field_binding.h"

#include "common/text_editing_controller.h"

#include <QLineEdit>

TextFieldBinding::TextFieldBinding(QLineEdit* field, TextEditingController* controller, Formatter formatter)
    : QObject(field), m_field(field), m_controller(controller), m_formatter(std::move(formatter))
{
    connect(controller, &TextEditingController::changed, this, &TextFieldBinding::showController);
    connect(field, &QLineEdit::textEdited, this, &TextFieldBinding::takeEdit);
    connect(field, &QLineEdit::cursorPositionChanged, this, &TextFieldBinding::takeCursor);
    showController();
}

void TextFieldBinding::showController()
{
    if (!m_controller || m_writing)
        return;
    const TextEditingValue value = currentValue();
    // setText and the caret calls emit cursorPositionChanged at once; without the flag takeCursor
    // would store a half-applied state.
    m_writing = true;
    if (m_field->text() != value.text)
        m_field->setText(value.text);
    // Base 2 and extent 5 select three characters from position 2; a negative extent leaves the
    // caret alone.
    if (value.selectionExtent >= 0 && value.selectionBase != value.selectionExtent)
        m_field->setSelection(value.selectionBase, value.selectionExtent - value.selectionBase);
    else if (value.selectionExtent >= 0)
        m_field->setCursorPosition(value.selectionExtent);
    m_writing = false;
}

void TextFieldBinding::takeEdit()
{
    if (!m_controller || m_writing)
        return;
    const int caret = m_field->cursorPosition();
    TextEditingValue edited{m_field->text(), caret, caret, -1, -1};
    if (m_formatter)
        edited = m_formatter(currentValue(), edited);
    // If the formatter turns "12a" back into "12", the controller's text is unchanged but the
    // field still shows "12a", hence the explicit call below.
    m_controller->setValue(edited.text, edited.selectionBase, edited.selectionExtent);
    // The formatter may have changed what the field shows.
    showController();
}

void TextFieldBinding::takeCursor()
{
    if (!m_controller || m_writing)
        return;
    if (m_controller->text() != m_field->text())
        return; // an edit follows and carries the caret
    const int start = m_field->hasSelectedText() ? m_field->selectionStart() : m_field->cursorPosition();
    m_controller->setValue(m_controller->text(), start, m_field->cursorPosition());
}

TextEditingValue TextFieldBinding::currentValue() const
{
    return TextEditingValue{m_controller->text(), m_controller->selectionStart(),
                            m_controller->selectionEnd(), -1, -1};
}
