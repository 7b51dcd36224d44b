// Regroups an ID's digits while the user types.
#pragma once

#include "common/formatter/text_editing_value.h"

class IDTextInputFormatter {
public:
    // A pure function of the value before and after one edit. The caret keeps its distance from
    // the end of the text, clamped to the text.
    static TextEditingValue formatEditUpdate(const TextEditingValue& oldValue,
                                             const TextEditingValue& newValue);
};
