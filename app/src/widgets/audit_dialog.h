// Notes on a connection's audit record: asked at the end of a connection and sent to the API server,
// or written during the session and handed to the core.
#pragma once

#include <QPlainTextEdit>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class DesktopTabController;
class FFI;
class HttpService;
class ObjectRegistry;
class OverlayDialogManager;
class TavrixImpl;

inline constexpr std::chrono::seconds kAuditNoteTimeout{6};
inline constexpr int kAuditNoteMaxLength = 256; // code points

// The note field: at most 256 code points, Enter inserts a line break, Escape runs `onEscape`; both
// keys are consumed, also on release.
class AuditNoteField : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit AuditNoteField(std::function<void()> onEscape, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void enforceLimit();

    std::function<void()> m_onEscape;
    bool m_limiting = false;
};

AuditNoteField* buildNoteTextField(const QString& text, std::function<void()> onEscape);

// The end-of-connection note in the session's dialog manager: true when the user cancelled the close
// (or chose a reconnect). Without `type` it is a close action's question. False at once when no note
// may be asked.
QCoro::Task<bool> showConnEndAuditDialogCloseCanceled(std::weak_ptr<FFI> session,
                                                      OverlayDialogManager& manager,
                                                      std::optional<QString> type, QString title,
                                                      QString text);

// The note of the tab of `peerId`: false when there is no such tab or session, or on any failure.
QCoro::Task<bool> desktopTryShowTabAuditDialogCloseCancelled(QString peerId, DesktopTabController& tabs,
                                                             ObjectRegistry& registry);

// The "Note" dialog during the session; the note goes to the core.
void showAuditDialog(std::weak_ptr<FFI> session, OverlayDialogManager& manager);

// PUT "/api/audit" {"guid","note"}; only logged.
QCoro::Task<> updateAuditNoteByGuid(HttpService& http, TavrixImpl& core, QString guid, QString note);
