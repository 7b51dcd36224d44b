// The system clipboard, kept apart: its header brings the platform's own `Display` name.
#pragma once

#include <QString>

void putOnSystemClipboard(const QString& text);
