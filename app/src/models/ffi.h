// The bundle of models of one session with the core, or of a window's own global use.
#pragma once

#include "generated_bridge/event_to_ui.h"
#include "generated_bridge/tavrix_stream.h"
#include "models/conn_type.h"
#include "models/json_fields.h"
#include "models/session_environment.h"
#include "utils/monitor_switch.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <map>
#include <memory>
#include <optional>

class AbModel;
class AccountCore;
class HttpService;
class OptionHelpers;
class QNetworkAccessManager;
class CanvasModel;
class ChatModel;
class CmCoreCalls;
class CmFileModel;
class CursorModel;
class DeferredRunner;
class ElevationModel;
class FfiModel;
class FileModel;
class GlobalPeerLists;
class GroupModel;
class HomeCoreCalls;
class HttpService;
class OptionHelpers;
class QNetworkAccessManager;
class ImageModel;
class InputModel;
class PeerCoreCalls;
class PeerTabModel;
class PeerViewSettings;
class QualityMonitorModel;
class RecordingModel;
class ServerModel;
class SessionDialogs;
class TerminalModel;
class TextureModel;
class UserModel;

// How a session is started; the defaults are a new remote-desktop session.
struct SessionStartOptions {
    QString password;
    bool isSharedPassword = false;
    bool forceRelay = false;
    std::optional<QString> connToken;
    QString switchUuid;
    bool isFileTransfer = false;
    bool isViewCamera = false;
    bool isPortForward = false;
    bool isRdp = false;
    bool isTerminal = false;
    bool terminalAdmin = false;
    QString terminalShell;
    std::optional<int> tabWindowId; // the window the session comes from (a moved tab or a new-window display)
    std::optional<int> display;
    std::optional<QList<qint32>> displays;
};

// `start` refused: the core's text (or the attach failure) as the message.
class SessionStartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Made by `create` and owned through a shared pointer by the page (or the terminal connection
// manager) that holds the session; every model, handler and the window's fallback dispatcher hold
// it weakly. UI thread only. Models are built once in `create` and never replaced.
class FFI : public std::enable_shared_from_this<FFI>, public MonitorSession {
public:
    static constexpr auto kWaitingForImageTagSuffix = "-waiting-for-image";

    // A given session id, else a new random one.
    static std::shared_ptr<FFI> create(SessionEnvironment environment,
                                       std::optional<QUuid> sessionId = std::nullopt);
    ~FFI() override;
    FFI(const FFI&) = delete;

    // The window's global bundle: as `create`, and over a loaded core it also owns, for the
    // window's life, the core-fed peer lists (registered with the window's event router) and the
    // main window's ServerModel, checking the core every 500 ms on `clock`. Without a loaded core
    // it is a plain bundle.
    static std::shared_ptr<FFI> createGlobal(SessionEnvironment environment, DeferredRunner& clock);
    // Null outside a global bundle over a loaded core.
    GlobalPeerLists* globalPeerLists() const { return m_globalPeerLists.get(); }
    HomeCoreCalls* homeCoreCalls() const { return m_homeCore.get(); }
    CmCoreCalls* cmCoreCalls() const { return m_cmCore.get(); }
    // The window's HTTP service and the account models' core (the global bundle's only).
    HttpService* httpService() const { return m_http.get(); }
    AccountCore* accountCore() const { return m_accountCore.get(); }
    // What loads web images of the window (avatars); null outside a global bundle over a loaded core.
    QNetworkAccessManager* network() const { return m_network.get(); }

    FFI& operator=(const FFI&) = delete;

    const SessionEnvironment& environment() const { return m_environment; }
    QString id() const { return m_id; }
    ConnType connType() const { return m_connType; }
    bool closed() const { return m_closed; }
    // The session's own, created at first use; a headless bundle's manager does nothing.
    SessionDialogs& dialogManager();

    ImageModel& imageModel() const { return *m_imageModel; }
    FfiModel& ffiModel() const { return *m_ffiModel; }
    CursorModel& cursorModel() const { return *m_cursorModel; }
    CanvasModel& canvasModel() const { return *m_canvasModel; }
    ServerModel& serverModel() const { return *m_serverModel; }
    ChatModel& chatModel() const { return *m_chatModel; }
    FileModel& fileModel() const { return *m_fileModel; }
    AbModel& abModel() const { return *m_abModel; }
    GroupModel& groupModel() const { return *m_groupModel; }
    UserModel& userModel() const { return *m_userModel; }
    PeerTabModel& peerTabModel() const { return *m_peerTabModel; }
    // The peer pages' core calls (null without the window's bindings) and per-window list settings.
    PeerCoreCalls* peerCoreCalls() const { return m_peerCoreCalls.get(); }
    PeerViewSettings& peerViewSettings() const { return *m_peerViewSettings; }
    QualityMonitorModel& qualityMonitorModel() const { return *m_qualityMonitorModel; }
    RecordingModel& recordingModel() const { return *m_recordingModel; }
    InputModel& inputModel() const { return *m_inputModel; }
    ElevationModel& elevationModel() const { return *m_elevationModel; }
    CmFileModel& cmFileModel() const { return *m_cmFileModel; }
    TextureModel& textureModel() const { return *m_textureModel; }
    const std::map<int, std::shared_ptr<TerminalModel>>& terminalModels() const { return m_terminalModels; }

    // Registers the session (or attaches to one) and opens its stream. Throws SessionStartError
    // when the core refuses the session or the terminal set-up, or when attaching fails; then no
    // stream is opened and `id` stays unset.
    void start(const QString& peerId, SessionStartOptions options = {});
    // The first-frame work; started, not awaited, by the stream listener.
    QCoro::Task<> onEvent2UIRgba();
    void _applyPendingMonitorRestore(); // NOLINT: the name the callers use
    // Tears the session down; with false the core session stays open (a tab moved elsewhere).
    QCoro::Task<> close(bool closeSession = true);

    void registerTerminalModel(int terminalId, std::shared_ptr<TerminalModel> model);
    void unregisterTerminalModel(int terminalId);
    void routeTerminalResponse(const Json& event);

    QCoro::Task<> login(QString osUsername, QString osPassword, QUuid sessionId, QString password,
                        bool remember);
    QCoro::Task<> send2FA(QUuid sessionId, QString code, bool trustThisDevice);
    QCoro::Task<bool> invokeMethod() { co_return false; }
    // The stored canvas is not read back on the desktop.
    QCoro::Task<> getCanvasConfig(QUuid /*sessionId*/) { co_return; }
    // The "canvas" UI option: {"xCursor","yCursor","xCanvas","yCanvas","scale"} as reals, then
    // "currentDisplay" as an integer.
    QCoro::Task<> setCanvasConfig(QUuid sessionId, int currentDisplay, double xCursor, double yCursor,
                                  double xCanvas, double yCanvas, double scale);
    static void clearWaitingForImage(SessionDialogs& dialogs, const QUuid& sessionId);

    // MonitorSession
    QUuid sessionId() const override { return m_sessionId; }
    QString peerId() const override { return m_id; }
    int currentDisplay() const override;
    int displayCount() const override;
    void setSelectedDisplay(int display) override;
    void cancelPendingMonitorRestore() override;
    void clearCurrentImage() override;
    void switchToNewDisplay(int display, bool updateCursorPos) override;

private:
    FFI(SessionEnvironment environment, QUuid sessionId);
    void createModels();
    void createPeerModels();
    void createAccountModels();
    void registerSession(const QString& peerId, const SessionStartOptions& options);
    void onStreamItem(EventToUI item);
    static QCoro::Task<> handleEventItem(std::weak_ptr<FFI> weak, QString text);
    static QCoro::Task<> handleRgbaItem(std::weak_ptr<FFI> weak, int display);
    void handleTextureItem(int display, bool gpu);
    static QCoro::Task<> fetchCachedData(std::weak_ptr<FFI> weak, int tabWindowId, QString peerId,
                                         bool closeSource);
    QCoro::Task<> firstFrameSteps();

    SessionEnvironment m_environment;
    QString m_id;
    ConnType m_connType = ConnType::defaultConn;
    bool m_closed = false;
    std::shared_ptr<SessionDialogs> m_dialogManager; // made by the window's services
    QUuid m_sessionId;
    std::unique_ptr<ImageModel> m_imageModel;
    std::unique_ptr<FfiModel> m_ffiModel;
    std::unique_ptr<CursorModel> m_cursorModel;
    std::unique_ptr<CanvasModel> m_canvasModel;
    std::unique_ptr<ServerModel> m_serverModel;
    std::unique_ptr<ChatModel> m_chatModel;
    std::unique_ptr<FileModel> m_fileModel;
    std::unique_ptr<UserModel> m_userModel;
    std::unique_ptr<PeerCoreCalls> m_peerCoreCalls;
    std::unique_ptr<PeerViewSettings> m_peerViewSettings;
    std::unique_ptr<PeerTabModel> m_peerTabModel;
    std::unique_ptr<AbModel> m_abModel;
    std::unique_ptr<GroupModel> m_groupModel;
    std::unique_ptr<QualityMonitorModel> m_qualityMonitorModel;
    std::unique_ptr<RecordingModel> m_recordingModel;
    std::unique_ptr<InputModel> m_inputModel;
    std::unique_ptr<ElevationModel> m_elevationModel;
    std::unique_ptr<CmFileModel> m_cmFileModel;
    std::unique_ptr<TextureModel> m_textureModel;
    std::map<int, std::shared_ptr<TerminalModel>> m_terminalModels;
    // The global bundle's own; the ServerModel that uses m_homeCore is reset before it.
    std::unique_ptr<HomeCoreCalls> m_homeCore;
    std::unique_ptr<CmCoreCalls> m_cmCore;
    std::unique_ptr<GlobalPeerLists> m_globalPeerLists;
    // The global bundle's web requests; the network manager also guards the account models' waits.
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<OptionHelpers> m_httpOptions;
    std::unique_ptr<HttpService> m_http;
    std::unique_ptr<AccountCore> m_accountCore;

    // Per start.
    std::optional<TavrixStream<EventToUI>> m_stream;
    TavrixSubscription m_subscription;
    std::optional<int> m_tabWindowId;
    std::optional<int> m_startDisplay;
    bool m_gpuSupport = false;
    bool m_cachedDataRequested = false;
    // The peer id the session's events are dispatched with; bound once per start.
    QString m_dispatchPeerId;
};
