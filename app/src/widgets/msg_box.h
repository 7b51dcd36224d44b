// The message box of a session: the type word chooses the icon and the buttons; "OK" closes the
// connection unless told otherwise. Also its body and the text with clickable web addresses.
#pragma once

#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class DialogServices;
class OverlayDialogManager;

struct MsgBoxOptions {
    std::function<void()> onSubmit;
    std::function<void(OverlayDialogManager&, QUuid sessionId, bool)> reconnect;
    std::optional<int> reconnectTimeout; // seconds
    std::optional<int> submitTimeout;    // seconds
};

// Dismisses the manager's dialogs first. `title` is a translation key; `link` may be empty.
void msgBox(const QUuid& sessionId, const QString& type, const QString& title, const QString& text,
            const QString& link, OverlayDialogManager& dialogManager, MsgBoxOptions options = {});

// The body: the icon, the translated title and the text.
QWidget* msgboxContent(DialogServices& services, const QString& type, const QString& title,
                       const QString& text);

// Selectable text whose web addresses open in the browser (without trailing punctuation).
QWidget* createDialogContent(DialogServices& services, const QString& text);
