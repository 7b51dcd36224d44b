#include "models/system_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

void putOnSystemClipboard(const QString& text)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}
