/*
 * Both setters meet in setValue, which emits changed() only for a differing value, once it is
 * stored.
 */
#include "common/formatter/text_editing_controller.h"

void TextEditingController::setText(const QString& text)
{
    setValue(TextEditingValue{text, int(text.size()), int(text.size()), -1, -1});
}

void TextEditingController::setValue(const TextEditingValue& value)
{
    if (value == m_value)
        return;
    m_value = value;
    emit changed();
}
