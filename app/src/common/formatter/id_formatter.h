// The display and entry forms of remote IDs.
#pragma once

#include <QString>

// Numeric IDs in groups of three from the right ("123 456 789"), a trailing relay marker ("\r" as
// two characters, or "/r") carried along; anything that is not a signed 64-bit decimal integer is
// returned unchanged.
QString formatID(const QString& id);

// Removes every U+0020; other white space stays.
QString trimID(const QString& id);
