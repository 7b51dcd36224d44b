// The terminal window's tabs: its tab controller, the calls of other windows, the shortcuts, the tab
// menu, restoring persistent terminals and the close paths with their persistence rule.
#pragma once

#include "desktop/pages/terminal_window_services.h"
#include "platform/window_call_value.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class DesktopTabController;
class QKeyEvent;
class TerminalPage;

// One per terminal window, kept in its object registry for the window's life (a rebuilt view finds
// it again). UI thread only. Its key handler sees every key event of the window while it lives.
class TerminalTabPage : public QObject {
    Q_OBJECT
public:
    static constexpr int kRestoreIntervalMs = 300;
    static constexpr int kCloseAllLimitMs = 4000;

    struct ParsedKey {
        QString peerId;
        int terminalId = 0;
    };

    // Runs the creation steps with the window's start values ("windowId" among them).
    TerminalTabPage(TerminalWindowServices& services, const nlohmann::ordered_json& params);
    ~TerminalTabPage() override;
    // The window's tab page, made on first use with `params`.
    static TerminalTabPage& of(TerminalWindowServices& services, const nlohmann::ordered_json& params);

    // The part before the last "_" and the decimal id after it; none (with a log line) otherwise.
    static std::optional<ParsedKey> _parseTabKey(const QString& key);
    static QString tabKey(const QString& peerId, int terminalId);

    std::shared_ptr<DesktopTabController> controller() const { return m_controller; }
    TerminalWindowServices& services() const { return m_services; }
    int windowId() const { return m_windowId; }
    int nextTerminalId() const { return m_nextTerminalId; }
    TerminalPage* pageOf(const QString& key) const;
    // The window whose key events the shortcuts watch (the view's top-level widget).
    void setWatchedWindow(QWidget* window) { m_watched = window; }
    // The window-restore step of the first showing.
    void onFirstShown();

    QCoro::Task<WindowCallValue> handleCall(QString method, WindowCallValue argument);
    // Handles a key press of the window; whether it was a shortcut taken.
    bool _handleKeyEvent(const QKeyEvent& event);
    void _addNewTerminal(const QString& peerId, std::optional<int> terminalId = std::nullopt);
    void _addNewTerminalForCurrentPeer();
    QCoro::Task<> _restoreSessions(QString json);
    QCoro::Task<> _closeTab(QString key);
    QCoro::Task<> _closeTerminalSessionIfNeeded(QString key, std::optional<int> peerTabCount = std::nullopt,
                                                bool persistAll = false);
    QCoro::Task<> _closeAllTabs();
    QCoro::Task<> _closeWindowFromConnection();
    QCoro::Task<std::optional<bool>> handleWindowCloseButton();
    // The tab's menu; null for a key that does not parse.
    QWidget* tabMenu(const QString& key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addTab(const TerminalPage* from, const QString& peerId, int terminalId,
                const nlohmann::ordered_json* params);
    void onSelected(const QString& key);
    void onRemoveId();
    int peerTabCount(const QString& peerId) const;
    QCoro::Task<bool> auditNoteCancelled(QString key);

    TerminalWindowServices& m_services;
    std::shared_ptr<DesktopTabController> m_controller;
    int m_windowId = 0;
    int m_nextTerminalId = 1;
    QSet<QString> m_closingKeys;
    bool m_closingAll = false;
    QString m_terminalShell;
    bool m_terminalAdmin = false;
    bool m_shown = false;
    QPointer<QWidget> m_watched;
};
