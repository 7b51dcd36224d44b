// One remote terminal of a terminal tab: its emulator joined to one terminal of the peer.
#pragma once

#include "models/json_fields.h"
#include "platform/terminal/emulator.h"
#include "platform/terminal/terminal_controller.h"

#include <QObject>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

class DeferredRunner;
class FFI;
class VtermEmulator;

// The core calls of one terminal; none returns a result.
class TerminalCoreCalls {
public:
    virtual ~TerminalCoreCalls() = default;
    virtual QCoro::Task<> open(QUuid sessionId, int terminalId, uint rows, uint cols) = 0;
    virtual QCoro::Task<> input(QUuid sessionId, int terminalId, QString data) = 0;
    virtual QCoro::Task<> resize(QUuid sessionId, int terminalId, uint rows, uint cols) = 0;
    virtual QCoro::Task<> close(QUuid sessionId, int terminalId) = 0;
};

// A core call that did not finish in time.
class TerminalCallTimeout : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a terminal model uses of its session and window.
struct TerminalModelServices {
    std::shared_ptr<TerminalCoreCalls> core; // none: nothing reaches a core
    QUuid sessionId;
    QString peerId;
    DeferredRunner* clock = nullptr;  // the time-outs; none: Qt timers of the model's own
    QObject* lifetimeOwner = nullptr; // the window's: guards the time-outs' waits
    std::function<void()> dismissDialogs;
    std::function<bool(int terminalId)> isRegistered; // a model of the session has that id
    // Calls "restore_terminal_sessions" on this window with the JSON text; none while the
    // window's id is unknown.
    std::function<void(QString json)> restoreSessions;
};

// Owned through a shared pointer by its page and registered with the shared session (FFI); holds
// nothing of the session but what `Services` carries. UI thread only. Emits changed() when its open
// state changes. Nothing typed or printed is logged.
class TerminalModel : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxPendingOutput = 8192;
    static constexpr std::chrono::milliseconds kOpenTimeout{5000};
    static constexpr std::chrono::milliseconds kCloseTimeout{3000};
    static constexpr auto kReattachedMessage = "Reconnected to existing terminal with pending output";

    using Services = TerminalModelServices;

    // The emulator is a VtermEmulator at 80 × 24 unless one is given.
    explicit TerminalModel(Services services = {}, int terminalId = 0,
                           std::unique_ptr<Emulator> emulator = {});
    ~TerminalModel() override;
    // A model over the session's core, clock, dialogs and window.
    static std::shared_ptr<TerminalModel> forSession(const std::shared_ptr<FFI>& session, int terminalId);
    static std::shared_ptr<TerminalCoreCalls> coreCallsOf(const std::shared_ptr<FFI>& session);

    // The event's "terminal_id" / "exit_code" as an int (a decimal text is parsed); 0 with a log line.
    static int getTerminalIdFromEvt(const Json& event);
    static int getExitCodeFromEvt(const Json& event);
    static bool getSuccessFromEvt(const Json& event);

    QString peerId() const { return m_services.peerId; }
    int terminalId() const { return m_terminalId; }
    Emulator& terminal() const { return *m_terminal; }
    // The real emulator, or null under a test's fake.
    VtermEmulator* vterm() const { return m_vterm; }
    TerminalController& terminalController() { return m_controller; }
    QString shell;
    bool admin = false;
    bool opened() const { return m_opened; }
    bool disposed() const { return m_disposed; }
    bool viewReady() const { return m_viewReady; }
    qsizetype pendingOutputSize() const { return m_pendingOutputSize; }
    int pendingOutputCount() const { return int(m_pendingOutput.size()); }
    int pendingInputCount() const { return int(m_pendingInput.size()); }

    std::function<void(int columns, int rows, int cellWidth, int cellHeight)> onTerminalResized;
    std::function<void()> onTerminalClosed;
    // Asks the view for a frame; framePainted() ends it. None: a frame ends on the next turn.
    std::function<void()> requestFrame;
    void framePainted();

    virtual void onReady();
    QCoro::Task<> openTerminal(bool force = false);
    QCoro::Task<> closeTerminal();
    virtual void handleTerminalResponse(const Json& event);
    virtual void dispose();

signals:
    void changed();

private:
    void _handleTerminalOpened(const Json& event);
    void _handleTerminalData(const Json& event);
    void _handleTerminalClosed(const Json& event);
    void _handleTerminalError(const Json& event);
    void _writeToTerminal(const QString& text, bool suppressTerminalOutput = false);
    void _writeTerminalChunk(const QString& text, bool suppress);
    void _scheduleMarkViewReady();
    void _markViewReady();
    void _flushOutputBuffer();
    QCoro::Task<> _processBufferedInputAsync();
    void _handleInput(const QString& text);
    void onEmulatorResized(int columns, int rows, int cellWidth, int cellHeight);
    QCoro::Task<> send(QString text);
    QCoro::Task<> callWithin(QCoro::Task<> call, std::chrono::milliseconds limit, const char* message);

    Services m_services;
    int m_terminalId = 0;
    std::unique_ptr<Emulator> m_terminal;
    VtermEmulator* m_vterm = nullptr; // m_terminal when it is one
    TerminalController m_controller;
    std::unique_ptr<DeferredRunner> m_ownClock;     // without the window's clock
    QStringDecoder m_decoder{QStringDecoder::Utf8}; // keeps a character split across two chunks

    bool m_opened = false;
    bool m_disposed = false;
    bool m_viewReady = false;
    bool m_checkScheduled = false;
    bool m_suppressing = false;
    bool m_replayPending = false;
    bool m_sendingHeld = false; // held input is being sent: typed input waits behind it
    QStringList m_pendingInput;
    std::vector<QString> m_pendingOutput;
    std::vector<bool> m_pendingOutputFlags;
    qsizetype m_pendingOutputSize = 0;
    std::vector<std::function<void()>> m_frameCallbacks;
};
