// The system clipboard for tests whose headers cannot take QGuiApplication's.
#pragma once

#include <QString>

QString clipboardText();
void setClipboardText(const QString& text);
