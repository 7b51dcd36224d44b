// Rewriting a field's text while keeping the fact that it had a selection.
#pragma once

#include <QString>

class TextEditingController;

// Sets the text with no selection; a field that had a selection gets the whole new text selected.
void updateTextAndPreserveSelection(TextEditingController& controller, const QString& text);
