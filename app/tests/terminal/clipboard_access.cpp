/*
 * Reads and replaces the clipboard's plain text, and needs a live QGuiApplication.
 */
#include "clipboard_access.h"

#include <QClipboard>
#include <QGuiApplication>

QString clipboardText()
{
    return QGuiApplication::clipboard()->text();
}

void setClipboardText(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
}
