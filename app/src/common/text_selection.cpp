/*
 * Replaces a controller's text and reselects it whole, reading the old selection before setText()
 * clears it.
 */
#include "common/text_selection.h"

#include "common/text_editing_controller.h"

void updateTextAndPreserveSelection(TextEditingController& controller, const QString& text)
{
    const bool hadSelection = controller.hasSelection();
    controller.setText(text);
    if (hadSelection)
        controller.setSelection(0, int(text.size()));
}
