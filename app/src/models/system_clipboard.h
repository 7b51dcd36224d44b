// The system clipboard, kept apart: its header brings the platform's own `Display` name.
#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

void putOnSystemClipboard(const QString& text);

// Reads the clipboard's plain text; tests script it. UI thread only.
class ClipboardTextReader {
public:
    virtual ~ClipboardTextReader() = default;
    // None when the clipboard holds no plain text; a failing read throws.
    virtual QCoro::Task<std::optional<QString>> readText() = 0;
};

// The system clipboard's "text/plain".
std::shared_ptr<ClipboardTextReader> systemClipboardReader();
