// The sub-window manager: which windows of each kind exist, which are shown, where a new session opens,
// and the sending side of the calls between windows.
#pragma once

#include "common/window_types.h"
#include "platform/window_call_value.h"

#include <QList>
#include <QMap>
#include <QRectF>
#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <set>
#include <vector>

class FrameCoreCalls;
class MultiWindowFacility;
class NativeWindowManager;
class StateGlobal;
class WindowGeometry;

// The answer of a call into another window; none when no window of the kind existed or the
// manager handled the request without asking a window to open anything.
struct MultiWindowCallResult {
    std::optional<WindowCallValue> result;
};

struct NewSessionOptions {
    std::optional<QString> password;
    std::optional<bool> forceRelay;
    std::optional<QString> switchUuid;
    std::optional<bool> isRDP;
    std::optional<bool> isSharedPassword;
    std::optional<QString> connToken;
};

// The arguments JSON of a new sub-window, keys in their fixed order.
nlohmann::ordered_json buildSubWindowArguments(WindowType kind, const QString& peerId,
                                               const NewSessionOptions& options);
nlohmann::ordered_json buildTerminalArguments(const QString& peerId, const NewSessionOptions& options,
                                              const QString& terminalShell, bool terminalAdmin);
QString jsonText(const nlohmann::ordered_json& json);

// One per window instance, owned by it; UI thread only. Only the main window's manager holds
// windows; a sub-window's manager only reaches the main window (id 0).
class TavrixMultiWindowManager {
public:
    using ActiveWindowListener = std::function<QCoro::Task<>()>;

    struct Collaborators {
        MultiWindowFacility& facility;
        FrameCoreCalls& core;
        WindowGeometry& geometry;
        StateGlobal& state;
        NativeWindowManager* ownWindow = nullptr; // not owned
        std::optional<int> currentWindowId;       // set in sub-windows
        std::optional<WindowType> currentWindowType;
        // The tab label of a peer (the tab framework's label getter); the peer id until it lands.
        std::function<QString(const QString& peerId)> tabLabel;
        // Rebuilds this window's pages.
        std::function<void()> reloadCurrentWindow;
        // Not owned; the manager's tasks end quietly (TaskCancelled) once it is gone.
        QObject* lifetimeOwner = nullptr;
    };

    explicit TavrixMultiWindowManager(Collaborators collaborators);
    ~TavrixMultiWindowManager();
    TavrixMultiWindowManager(const TavrixMultiWindowManager&) = delete;
    TavrixMultiWindowManager& operator=(const TavrixMultiWindowManager&) = delete;

    std::set<int> activeWindowIds() const { return m_activeWindowIds; }
    std::set<int> inactiveWindowIds() const { return m_inactiveWindowIds; }
    QList<int> windowsOf(WindowType kind) const;
    void addActiveWindowListener(ActiveWindowListener listener);

    // Throws what the callee throws.
    QCoro::Task<MultiWindowCallResult> call(WindowType kind, QString method, WindowCallValue arguments);

    QCoro::Task<MultiWindowCallResult> newRemoteDesktop(QString id, NewSessionOptions options = {});
    QCoro::Task<MultiWindowCallResult> newFileTransfer(QString id, NewSessionOptions options = {});
    QCoro::Task<MultiWindowCallResult> newViewCamera(QString id, NewSessionOptions options = {});
    QCoro::Task<MultiWindowCallResult> newPortForward(QString id, bool isRDP, NewSessionOptions options = {});
    QCoro::Task<> newTerminal(QString id, NewSessionOptions options = {}, QString terminalShell = {},
                              bool terminalAdmin = false);
    QCoro::Task<MultiWindowCallResult> newSession(WindowType kind, QString method, QString id,
                                                  NewSessionOptions options);
    QCoro::Task<MultiWindowCallResult> newSessionInternal(bool openInTabs, WindowType kind, QString method,
                                                          QString id, nlohmann::ordered_json arguments,
                                                          std::optional<QRectF> screenRect = std::nullopt);
    QCoro::Task<int> newSessionWindow(WindowType kind, QString peerId, nlohmann::ordered_json arguments,
                                      bool skipDefaultFrame);

    QCoro::Task<> registerActiveWindow(int windowId);
    QCoro::Task<> unregisterActiveWindow(int windowId);
    QCoro::Task<> closeAllSubWindows();
    void clearWindowType(WindowType kind);

    QCoro::Task<> moveTabToNewWindow(int windowId, QString peerId, QString sessionId, WindowType kind);
    QCoro::Task<> openMonitorSession(int tabWindowId, QString peerId, int display, int displayCount,
                                     std::optional<QRectF> screenRect, int kindIndex);
    // The JSON texts of the other shown remote windows' coordinates.
    QCoro::Task<QStringList> getOtherRemoteWindowCoords(int windowId);
    // In a remote window: the other remote windows' coordinates, each a decoded JSON object.
    QCoro::Task<std::vector<nlohmann::ordered_json>> getOtherRemoteWindowCoordsFromMain();
    // In a remote or camera window: asks the main window to show one display apart (not awaited).
    void openMonitorInNewTabOrWindow(int display, QString peerId, int displayCount,
                                     std::optional<QRectF> screenRect = std::nullopt);

    // The main window's listener: ends the program when no window is shown any more.
    QCoro::Task<> onActiveWindowChanged();
    // none: this instance's own window.
    QCoro::Task<> windowOnTop(std::optional<int> windowId);
    void reloadAllWindows();

private:
    QList<int>* listOf(WindowType kind);
    void forgetWindow(int windowId);
    QCoro::Task<> notifyListeners();
    QCoro::Task<> closeSubWindowsOf(WindowType kind);
    QCoro::Task<WindowCallValue> send(int windowId, QString method, WindowCallValue arguments);
    bool openInTabsFor(WindowType kind);
    int ownId() const;

    Collaborators m_;
    std::set<int> m_inactiveWindowIds;
    std::set<int> m_activeWindowIds;
    std::vector<ActiveWindowListener> m_activeWindowListeners;
    QMap<WindowType, QList<int>> m_windows;
    // Every closed window leaves the lists, also one closed without going through this manager.
    QMetaObject::Connection m_windowClosed;
};

// The answer of "active_session" or "active_display_session"; throws when it is not a boolean.
bool activeSessionAnswer(const WindowCallValue& answer);
