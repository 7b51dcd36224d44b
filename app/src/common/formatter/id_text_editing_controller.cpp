/*
 * Stores the grouped text and derives the plain ID from it on each read.
 */
#include "common/formatter/id_text_editing_controller.h"

#include "common/formatter/id_formatter.h"

QString IDTextEditingController::id() const
{
    return trimID(text());
}

void IDTextEditingController::setId(const QString& id)
{
    setText(formatID(id));
}
