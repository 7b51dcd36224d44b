// The toolbar button that types the local clipboard's text into the focused field of a remote
// Windows sign-in: single-line text of at most 1024 characters, sent whole or not at all, and only
// while the connection is still the one the clipboard was read for.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

enum class WindowsLoginPasteResult { sent, empty, invalid, unavailable, failed };

// The toast text (a translation key) of a result.
QString windowsLoginPasteResultText(WindowsLoginPasteResult result);
// At most 1024 UTF-16 units, none below U+0020, none from U+007F to U+009F, no U+2028 or U+2029.
bool isSendableWindowsLoginText(const QString& text);

class BusyCircle;

class VeskWindowsLoginPasteButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxLength = 1024;

    struct Args {
        std::function<bool()> isAvailable;
        // Stands for the current connection; compared by identity.
        std::function<std::shared_ptr<const void>()> connectionToken;
        std::function<QCoro::Task<std::optional<QString>>()> readClipboard;
        std::function<QCoro::Task<>(QString)> sendText;
        std::function<void(WindowsLoginPasteResult)> onResult;
        QString tooltip;
        QColor color;
    };

    explicit VeskWindowsLoginPasteButton(Args args, QWidget* parent = nullptr);

    bool sending() const { return m_sending; }
    // The paste; never throws. Each outcome is reported once, and dropped once the button is gone.
    QCoro::Task<> send();
    // Follows `isAvailable` and `sending`.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(class QMouseEvent* event) override;
    void mouseReleaseEvent(class QMouseEvent* event) override;

private:
    void setSending(bool sending);

    Args m_args;
    bool m_sending = false;
    BusyCircle* m_busy = nullptr; // owned (child), shown while sending
};
