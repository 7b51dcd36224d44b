/*
 * Regroups the edited text through formatID and sets a collapsed caret; an edit that leaves the
 * text alone keeps its selection.
 */
#include "common/formatter/id_text_input_formatter.h"

#include "common/formatter/id_formatter.h"

#include <algorithm>

TextEditingValue IDTextInputFormatter::formatEditUpdate(const TextEditingValue& oldValue,
                                                        const TextEditingValue& newValue)
{
    if (newValue.text.isEmpty()) {
        TextEditingValue cleared = newValue;
        cleared.text.clear();
        return cleared;
    }
    if (newValue.text == oldValue.text)
        return newValue;
    TextEditingValue result = newValue;
    result.text = formatID(newValue.text);
    const int extent = std::clamp(newValue.selectionExtent, 0, int(newValue.text.size()));
    // With "1234" and the caret at 2, the result "1 234" gives 5 - (4 - 2) = 3, still two
    // characters from the end.
    const int caret = int(result.text.size()) - (int(newValue.text.size()) - extent);
    result.selectionBase = result.selectionExtent = std::clamp(caret, 0, int(result.text.size()));
    return result;
}
