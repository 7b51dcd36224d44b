/*
 * Makes menu entries that send one command to a session. Both public functions supply a text key
 * and a call to sessionEntry(), which adds the label builder, the click handling and the common
 * look.
 */
#include "widgets/remote_menu_entry.h"

#include "common/dialog_services.h"
#include "utils/detached_task.h"

#include <QLabel>

namespace {

std::shared_ptr<MenuEntryButton> sessionEntry(DialogServices& services, const QString& key,
                                              std::function<QCoro::Task<>()> call,
                                              std::function<void()> onPressed)
{
    // Translated once when the entry is made; the failure message below keeps the untranslated
    // key.
    const QString text = services.translate(key);
    auto entry = std::make_shared<MenuEntryButton>(
        [text](const MenuTextStyle& style) {
            auto* label = new QLabel(text);
            label->setFont(style.font(label->font()));
            // HexArgb keeps the colour's alpha, which the plain name() would drop.
            label->setStyleSheet(QStringLiteral("color: %1;").arg(style.colour.name(QColor::HexArgb)));
            return label;
        },
        [call, onPressed, key] {
            // The command is not awaited, so `onPressed` runs without knowing whether it
            // succeeded; a failure is reported under the entry's key.
            runDetached(call(), QStringLiteral("Failed to send \"%1\":").arg(key));
            if (onPressed)
                onPressed();
        });
    entry->padding = QMargins(8, 0, 5, 0);
    entry->dismissOnClicked = true;
    return entry;
}

} // namespace

// The click handler copies the session id but refers to `services`, which must therefore outlive
// the entry.
std::shared_ptr<MenuEntryButton> RemoteMenuEntry::insertCtrlAltDel(DialogServices& services, QUuid sessionId,
                                                                   std::function<void()> onPressed)
{
    return sessionEntry(
        services, QStringLiteral("Insert Ctrl + Alt + Del"),
        [&services, sessionId] { return services.sessionCtrlAltDel(sessionId); }, std::move(onPressed));
}

// Differs from insertCtrlAltDel() only in its key and the call it starts.
std::shared_ptr<MenuEntryButton> RemoteMenuEntry::insertLock(DialogServices& services, QUuid sessionId,
                                                             std::function<void()> onPressed)
{
    return sessionEntry(
        services, QStringLiteral("Insert Lock"),
        [&services, sessionId] { return services.sessionLockScreen(sessionId); }, std::move(onPressed));
}
