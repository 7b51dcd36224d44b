// The connection-manager window: the root page, the tab view of the incoming connections, their
// cards (header, permission board, control panel), the session edge bar, and the click-time check.
#pragma once

#include "common/observable.h"
#include "models/server_model.h"

#include <QColor>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QUuid>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class CmCoreCalls;
class CmWindowControl;
class DeferredRunner;
class DesktopTab;
struct DesktopTabServices;
class DialogServices;
class FFI;
class NativeWindowManager;
class OverlayDialogManager;
class PlatformFFI;
class QLabel;
class QVBoxLayout;

// What the window's pages use; everything outlives the pages. UI thread only.
struct CmPageServices {
    ServerModel& model;
    CmCoreCalls& core;
    CmWindowControl& window;
    NativeWindowManager& nativeWindow;
    DeferredRunner& clock;
    DialogServices& dialogs;
    DesktopTabServices& tabs;
    OverlayDialogManager& dialogManager; // the global bundle's
    QUuid sessionId;                     // the global bundle's
    PlatformFFI* platform = nullptr;     // the audio inputs; null: no device list
    QObject* lifetime = nullptr;         // ends the window's waits
    std::function<qint64()> nowMs;       // milliseconds since the epoch (floored); the wall clock by default
    std::function<QString(const QString& peerId)> tabLabel;
};

// "allow-remote-cm-modification" is "Y".
bool allowRemoteCMModification(CmCoreCalls& core);
// Runs `action` only when the click came from the local user: at once with remote changes allowed,
// else 120 ms after telling the core, when the core's last injected click is more than 120 ms
// older than this one.
void checkClickTime(CmPageServices& services, int connId, std::function<void()> action);
QCoro::Task<> checkClickTimeTask(CmPageServices& services, int connId, std::function<void()> action);

// The side-page border, the card column and the side page for the window's content width.
struct CmPageWidths {
    int border = 0;
    int cardColumn = 300;
    int sidePage = 0;
};
CmPageWidths cmPageWidths(int width);

// "hh:mm:ss", hours not wrapped.
QString formatElapsed(int seconds);

// A button of a card: 28 high, rounded, white icon and label on `color`.
class CmButton : public QWidget {
    Q_OBJECT
public:
    CmButton(const QColor& color, const QString& label, const QString& icon, QWidget* parent = nullptr);
    QString label() const { return m_label; }
    QColor color() const { return m_color; }
    std::function<void()> onTap;
    std::function<void(QPoint globalPosition)> onTapDown;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QColor m_color;
    QString m_label;
    QString m_icon;
};

// The card's header: avatar, name, ID, kind, status and running time.
class CmHeader : public QWidget {
    Q_OBJECT
public:
    CmHeader(CmPageServices& services, std::shared_ptr<Client> client, QWidget* parent = nullptr);
    ~CmHeader() override;
    void refresh();
    int elapsedSeconds() const { return m_elapsed.value(); }
    QString statusText() const;
    QString kindText() const;
    QWidget* avatar() const { return m_avatar; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void tick();

    CmPageServices& m_services;
    std::shared_ptr<Client> m_client;
    Observable<int> m_elapsed{0};
    std::optional<int> m_timer;
    bool m_shown = false;
    QLabel* m_name = nullptr;
    QLabel* m_peerId = nullptr;
    QLabel* m_kind = nullptr;
    QLabel* m_status = nullptr;
    QWidget* m_avatar = nullptr;
};

// One permission tile of the board.
class CmPermissionTile : public QWidget {
    Q_OBJECT
public:
    CmPermissionTile(const QString& name, const QString& label, const QString& icon,
                     QWidget* parent = nullptr);
    void setState(bool on, bool changeable);
    QString name() const { return m_name; }
    bool isOn() const { return m_on; }
    QColor background() const;
    std::function<void()> onTap;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;

private:
    QString m_name;
    QString m_label;
    QString m_icon;
    bool m_on = false;
    bool m_changeable = true;
};

// The permissions granted to the connection, switched through the core.
class CmPrivilegeBoard : public QWidget {
    Q_OBJECT
public:
    CmPrivilegeBoard(CmPageServices& services, std::shared_ptr<Client> client, QWidget* parent = nullptr);
    void refresh();
    QList<CmPermissionTile*> tiles() const { return m_tiles; }
    // The tile's switch: the core first, then the client's permissions as the core holds them.
    QCoro::Task<> switchPermission(QString name, bool value);

private:
    CmPageServices& m_services;
    std::shared_ptr<Client> m_client;
    QList<CmPermissionTile*> m_tiles;
};

// The card's row of action buttons.
class CmControlPanel : public QWidget {
    Q_OBJECT
public:
    CmControlPanel(CmPageServices& services, std::shared_ptr<Client> client, QWidget* parent = nullptr);
    void refresh();
    QList<CmButton*> buttons() const;
    CmButton* button(const QString& label) const;

    void handleAccept();
    void handleElevate();
    void handleDisconnect();
    QCoro::Task<> handleClose();
    QCoro::Task<> showAudioMenu(QPoint globalPosition);

private:
    CmButton* addButton(QVBoxLayout* column, QLayout* row, const QColor& color, const QString& label,
                        const QString& icon, std::function<void()> action);
    void buildUnAuthorized(QVBoxLayout* column);
    void buildAuthorized(QVBoxLayout* column);
    void buildDisconnected(QVBoxLayout* column);

    CmPageServices& m_services;
    std::shared_ptr<Client> m_client;
    QWidget* m_body = nullptr;
};

// The page of a client's tab; updated in place on every change of the model.
class CmConnectionCard : public QWidget {
    Q_OBJECT
public:
    CmConnectionCard(CmPageServices& services, std::shared_ptr<Client> client, QWidget* parent = nullptr);
    CmHeader* header() const { return m_header; }
    CmPrivilegeBoard* board() const { return m_board; }
    CmControlPanel* panel() const { return m_panel; }
    const std::shared_ptr<Client>& client() const { return m_client; }

private:
    void refresh();

    std::shared_ptr<Client> m_client;
    CmHeader* m_header = nullptr;
    CmPrivilegeBoard* m_board = nullptr;
    CmControlPanel* m_panel = nullptr;
};

QWidget* buildConnectionCard(CmPageServices& services, const std::shared_ptr<Client>& client);

// The tab view of the connections, or "Waiting" under a title bar when there is none.
class ConnectionManager : public QWidget {
    Q_OBJECT
public:
    explicit ConnectionManager(CmPageServices& services, QWidget* parent = nullptr);
    DesktopTab* tabBar() const { return m_tab; }
    QLabel* waiting() const { return m_waiting; }
    Observable<bool>& controlPageBlock() { return m_controlPageBlock; }
    QCoro::Task<std::optional<bool>> handleWindowCloseButton();
    void onSelected(const QString& key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    QWidget* buildTitleBar();
    QWidget* buildPageView(QWidget* pageArea);

    CmPageServices& m_services;
    Observable<bool> m_controlPageBlock{false};
    Observable<bool> m_sidePageBlock{false};
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_content = nullptr;
    DesktopTab* m_tab = nullptr;
    QLabel* m_waiting = nullptr;
    bool m_hadClients = false;
};

// The connection manager's root page: the tab view, or the session edge bar while collapsed.
class DesktopServerPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCollapseDelayMs = 2000;

    explicit DesktopServerPage(CmPageServices& services, QWidget* parent = nullptr);
    ~DesktopServerPage() override;

    bool sessionCollapsed() const { return m_collapsed; }
    ConnectionManager* connectionManager() const { return m_manager; }
    QPushButton* sessionsButton() const { return m_sessionsButton; }
    QPushButton* disconnectButton() const { return m_disconnectButton; }
    void setSessionCollapsed(bool collapsed);
    void updateSessionPlacement();

private:
    void rebuild();
    QWidget* buildSessionEdgeBar();
    void onRemoveId();

    CmPageServices& m_services;
    std::optional<int> m_collapseTimer;
    QSet<int> m_placedSessionIds;
    bool m_collapsed = false;
    QVBoxLayout* m_layout = nullptr;
    QPointer<QWidget> m_content;
    QPointer<ConnectionManager> m_manager;
    QPointer<QPushButton> m_sessionsButton;
    QPointer<QPushButton> m_disconnectButton;
};
