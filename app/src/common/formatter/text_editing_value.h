// A text field's text, selection and composing range, in UTF-16 positions.
#pragma once

#include <QString>

struct TextEditingValue {
    QString text;
    // The selection runs from base to extent; a caret has both equal. -1 for none.
    int selectionBase = -1;
    int selectionExtent = -1;
    // The range the input method is still composing; -1 for none.
    int composingStart = -1;
    int composingEnd = -1;

    bool operator==(const TextEditingValue&) const = default;
};
