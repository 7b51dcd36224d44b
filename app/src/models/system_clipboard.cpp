/*
 * Moves plain text to and from the Qt clipboard; without a clipboard, writing does nothing and
 * reading gives none.
 */
#include "models/system_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

void putOnSystemClipboard(const QString& text)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

namespace {

class SystemClipboardReader final : public ClipboardTextReader {
public:
    QCoro::Task<std::optional<QString>> readText() override
    {
        const QClipboard* clipboard = QGuiApplication::clipboard();
        const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
        // An empty text/plain entry passes this test and gives an empty string, so none means no
        // plain text at all.
        if (!data || !data->hasFormat(QStringLiteral("text/plain")))
            co_return std::nullopt;
        co_return data->text();
    }
};

} // namespace

std::shared_ptr<ClipboardTextReader> systemClipboardReader()
{
    return std::make_shared<SystemClipboardReader>();
}
