/*
 * Connects a terminal emulator with one remote terminal of a session. Typed text goes to the core,
 * or waits in m_pendingInput until the peer's "opened" event sets m_opened. Output events are
 * decoded and written to the emulator, or wait in a bounded buffer until the emulator has a size
 * and a frame has been painted. onReady starts the opening and handleTerminalResponse takes the
 * peer's events. After dispose, events, input and output are ignored.
 */
#include "models/terminal_model.h"

#include "common/checked_int.h"
#include "common/completer.h"
#include "common/exception_text.h"
#include "common/lifetime_guard.h"
#include "core/platform_ffi.h"
#include "generated_bridge/tavrix_impl.h"
#include "models/ffi.h"
#include "models/session_ui_services.h"
#include "platform/multi_window_facility.h"
#include "platform/terminal/vterm_emulator.h"
#include "utils/deferred_runner.h"
#include "utils/detached_task.h"

#include <QByteArray>
#include <QDebug>
#include <QTimer>

namespace {

const QString kLog = QStringLiteral("[TerminalModel] ");

void log(const QString& text)
{
    qDebug().noquote() << kLog + text;
}

// Compact JSON text for log lines and non-string fields; a string keeps its quotes. The replace
// handler substitutes invalid UTF-8, where the default handler would throw.
QString valueText(const Json& value)
{
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString typeName(const Json& value)
{
    return QString::fromLatin1(value.type_name());
}

// "terminal_id" and "exit_code": an int, or a decimal text; 0 with a log line otherwise.
int readInt(const Json& event, const char* key)
{
    const QString name = QString::fromLatin1(key);
    if (!event.is_object() || !event.contains(key)) {
        log(QStringLiteral("Event does not contain ") + name);
        return 0;
    }
    const Json& value = event.at(key);
    if (value.is_number_integer()) {
        // If intOfJson yields no value, control leaves this branch and reaches the last log line
        // and the 0 below.
        if (const std::optional<int> number = intOfJson(value))
            return *number;
    } else if (value.is_string()) {
        bool ok = false;
        // Spaces around the digits are accepted: " 42 " gives 42, while "4.5", "0x2A", an empty
        // text or a number too large for int fails and gives 0.
        const int number = QString::fromStdString(value.get<std::string>()).trimmed().toInt(&ok, 10);
        if (ok)
            return number;
        log(QStringLiteral("Failed to parse %1 as integer: ").arg(name) + valueText(value) +
            QStringLiteral(". Expected a numeric string."));
        return 0;
    }
    log(QStringLiteral("Unexpected %1 type: ").arg(name) + typeName(value) + QStringLiteral(", value: ") +
        valueText(value) + QStringLiteral(". Expected int or String."));
    return 0;
}

// A missing or null field gives an empty text, a string its content, and another type its JSON
// form: 5 becomes "5".
QString textOrEmpty(const Json& event, const char* key)
{
    const auto it = event.find(key);
    if (it == event.end() || it->is_null())
        return {};
    return it->is_string() ? QString::fromStdString(it->get<std::string>()) : valueText(*it);
}

// True for the boolean true and for "true" in upper or lower case; a missing field, the number 1
// or other text is false, without a log line.
bool truthy(const Json& event, const char* key)
{
    const auto it = event.find(key);
    if (it == event.end())
        return false;
    if (it->is_boolean())
        return it->get<bool>();
    return it->is_string() &&
           QString::fromStdString(it->get<std::string>()).toLower() == QLatin1String("true");
}

// Strict Base64 only: anything else is not taken for it.
std::optional<QByteArray> strictBase64(const std::string& text)
{
    // Qt's decoder accepts text whose padding was left off, so the length is tested here: "YWI="
    // decodes to two bytes, "YWI" is refused.
    if (text.size() % 4 != 0)
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

// Plain functions, not coroutines: the binding is called before they return, and its task goes
// straight to the caller.
class TavrixTerminalCalls final : public TerminalCoreCalls {
public:
    explicit TavrixTerminalCalls(PlatformFFI& platform) : m_platform(platform) {}
    QCoro::Task<> open(QUuid sessionId, int terminalId, uint rows, uint cols) override
    {
        return m_platform.ffiBind().sessionOpenTerminal(sessionId, terminalId, rows, cols);
    }
    QCoro::Task<> input(QUuid sessionId, int terminalId, QString data) override
    {
        return m_platform.ffiBind().sessionSendTerminalInput(sessionId, terminalId, data);
    }
    QCoro::Task<> resize(QUuid sessionId, int terminalId, uint rows, uint cols) override
    {
        return m_platform.ffiBind().sessionResizeTerminal(sessionId, terminalId, rows, cols);
    }
    QCoro::Task<> close(QUuid sessionId, int terminalId) override
    {
        return m_platform.ffiBind().sessionCloseTerminal(sessionId, terminalId);
    }

private:
    PlatformFFI& m_platform; // the window's; outlives its sessions
};

// Turns the end of a call into a completion of done, true or the exception. callWithin can then
// wait on done, which its timer is able to fail as well. The exception stops here, so the detached
// task itself ends normally.
QCoro::Task<> finishInto(QCoro::Task<> call, Completer<bool> done)
{
    try {
        co_await std::move(call);
        done.complete(true);
    } catch (...) {
        done.fail(std::current_exception());
    }
}

} // namespace

TerminalModel::TerminalModel(Services services, int terminalId, std::unique_ptr<Emulator> emulator)
    : m_services(std::move(services)), m_terminalId(terminalId), m_terminal(std::move(emulator))
{
    // Without an emulator from the caller, a VtermEmulator is made. m_vterm is a plain pointer to
    // it, valid while m_terminal owns it.
    if (!m_terminal) {
        auto vterm = std::make_unique<VtermEmulator>();
        m_vterm = vterm.get();
        m_terminal = std::move(vterm);
    }
    // While replayed output is being written, the emulator's replies to queries in that old output
    // are dropped; otherwise they would reach the peer as typed input.
    m_terminal->onOutput = [this](const QString& text) {
        if (!m_suppressing)
            _handleInput(text);
    };
    m_terminal->onResize = [this](int columns, int rows, int cellWidth, int cellHeight) {
        onEmulatorResized(columns, rows, cellWidth, cellHeight);
    };
    // The services hold the clock as a plain pointer, so a clock made here needs m_ownClock to
    // keep it alive.
    if (!m_services.clock) {
        auto clock = std::make_unique<QtDeferredRunner>();
        m_services.clock = clock.get();
        m_ownClock = std::move(clock);
    }
    // Without an outer owner, the model's own lifetime is what callWithin watches.
    if (!m_services.lifetimeOwner)
        m_services.lifetimeOwner = this;
}

TerminalModel::~TerminalModel()
{
    // Both callbacks capture this, so they are cleared before the members are destroyed.
    m_terminal->onOutput = nullptr;
    m_terminal->onResize = nullptr;
}

// Gives null when there is no session or no platform; the model then runs without a core, and each
// use of m_services.core tests for that.
std::shared_ptr<TerminalCoreCalls> TerminalModel::coreCallsOf(const std::shared_ptr<FFI>& session)
{
    PlatformFFI* platform = session ? session->environment().platformFfi : nullptr;
    return platform ? std::make_shared<TavrixTerminalCalls>(*platform) : nullptr;
}

// The session must not be null, since its environment is read at once.
std::shared_ptr<TerminalModel> TerminalModel::forSession(const std::shared_ptr<FFI>& session, int terminalId)
{
    Services services;
    const SessionEnvironment& environment = session->environment();
    services.core = coreCallsOf(session);
    services.sessionId = session->sessionId();
    services.peerId = session->id();
    services.clock = environment.clock;
    services.lifetimeOwner = environment.lifetimeOwner;
    // The services hold the session weakly; a strong pointer would keep it alive for as long as
    // the model.
    const std::weak_ptr<FFI> weak = session;
    services.dismissDialogs = [weak] {
        if (const auto ffi = weak.lock())
            ffi->dialogManager().dismissAll();
    };
    // Once the session has gone, no id counts as registered.
    services.isRegistered = [weak](int id) {
        const auto ffi = weak.lock();
        return ffi && ffi->terminalModels().count(id) != 0;
    };
    // Without a facility or a positive window id, restoreSessions stays empty and
    // _handleTerminalOpened passes on no persistent sessions.
    if (environment.facility && environment.windowId > 0) {
        MultiWindowFacility* facility = environment.facility;
        const int windowId = environment.windowId;
        services.restoreSessions = [facility, windowId](QString json) {
            // Captures nothing and takes its values as parameters: the closure ends with this
            // callback, while the coroutine may still be waiting.
            const auto call = [](MultiWindowFacility* target, int id, QString text) -> QCoro::Task<> {
                const WindowCallValue argument = JsonText{std::move(text)}; // named: GCC 12
                co_await target->invokeMethod(id, QStringLiteral("restore_terminal_sessions"), argument, id);
            };
            runDetached(call(facility, windowId, std::move(json)),
                        QStringLiteral("[TerminalModel] restore_terminal_sessions failed:"));
        };
    }
    return std::make_shared<TerminalModel>(std::move(services), terminalId);
}

int TerminalModel::getTerminalIdFromEvt(const Json& event)
{
    return readInt(event, "terminal_id");
}

int TerminalModel::getExitCodeFromEvt(const Json& event)
{
    return readInt(event, "exit_code");
}

// Accepts a boolean or a text: true and "True" succeed, "yes" fails silently, and a number such as
// 1 fails with a log line.
bool TerminalModel::getSuccessFromEvt(const Json& event)
{
    if (!event.is_object() || !event.contains("success")) {
        log(QStringLiteral("Event does not contain success"));
        return false;
    }
    const Json& value = event.at("success");
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>()).toLower() == QLatin1String("true");
    log(QStringLiteral("Unexpected success type: ") + typeName(value) + QStringLiteral(", value: ") +
        valueText(value) + QStringLiteral(". Expected bool or String."));
    return false;
}

void TerminalModel::onReady()
{
    if (m_disposed)
        return;
    if (m_services.dismissDialogs)
        m_services.dismissDialogs();
    // m_opened is passed as force, so a model that is already open sends the open call again
    // instead of returning early.
    runDetached(openTerminal(m_opened), kLog + QStringLiteral("Error opening terminal: "));
}

// Waits until the call ends or the limit passes, whichever comes first. A timeout doesn't stop the
// call: it runs on detached, and this method no longer waits for it.
QCoro::Task<> TerminalModel::callWithin(QCoro::Task<> call, std::chrono::milliseconds limit,
                                        const char* message)
{
    Completer<bool> done;
    runDetached(finishInto(std::move(call), done), kLog + QStringLiteral("core call failed:"));
    const QString text = QString::fromLatin1(message);
    DeferredRunner* clock = m_services.clock;
    const DeferredRunner::Handle handle = clock->schedule(limit, [done, text]() mutable {
        done.fail(std::make_exception_ptr(TerminalCallTimeout(text.toStdString())));
    });
    // The owner or the model may end during the wait. Both guards are checked before the clock is
    // touched, as it is a plain pointer that may have ended with either of them.
    LifetimeGuard owner(m_services.lifetimeOwner);
    LifetimeGuard self(this);
    const auto future = done.future();
    try {
        co_await future;
    } catch (...) {
        owner.check();
        self.check();
        // Takes the timer back when the call itself failed; after a timeout the timer has already
        // fired.
        clock->cancel(handle);
        throw;
    }
    owner.check();
    self.check();
    clock->cancel(handle);
}

// Asks the core to open the terminal but leaves m_opened alone; the "opened" event sets it.
// Failures end here and don't reach the caller, except a cancellation.
QCoro::Task<> TerminalModel::openTerminal(bool force)
{
    if ((m_opened && !force) || m_disposed)
        co_return;
    // Each side has its own fallback for an emulator without a size: 0 rows and 0 columns open as
    // 24 by 80, 30 rows and 0 columns as 30 by 80.
    const int rows = m_terminal->rows() < 1 ? 24 : m_terminal->rows();
    const int columns = m_terminal->columns() < 1 ? 80 : m_terminal->columns();
    log(QStringLiteral("Opening terminal %1, sessionId: %2, size: %3x%4")
            .arg(m_terminalId)
            .arg(m_services.sessionId.toString(QUuid::WithoutBraces))
            .arg(columns)
            .arg(rows));
    if (!m_services.core)
        co_return;
    LifetimeGuard self(this);
    try {
        co_await callWithin(
            m_services.core->open(m_services.sessionId, m_terminalId, uint(rows), uint(columns)),
            kOpenTimeout, "sessionOpenTerminal timed out after 5 seconds");
        log(QStringLiteral("sessionOpenTerminal called successfully"));
    } catch (const TaskCancelled&) {
        // A cancelled wait can mean that the model has gone, so it passes on before any member is
        // used.
        throw;
    } catch (...) {
        // Kept so that the lifetime is checked and the text logged first; rethrowing it below then
        // sorts it by type.
        const std::exception_ptr error = std::current_exception();
        self.check();
        log(QStringLiteral("Error calling sessionOpenTerminal: ") + exceptionText(error));
        try {
            std::rethrow_exception(error);
        } catch (const TerminalCallTimeout&) {
            // Just the timeout is shown to the user; other failures appear in the log alone.
            _writeToTerminal(QStringLiteral("Failed to open terminal: Connection timeout\r\n"));
        } catch (...) {
        }
    }
}

// Does nothing unless the terminal is open, so a second call after a completed close is harmless.
QCoro::Task<> TerminalModel::closeTerminal()
{
    if (!m_opened)
        co_return;
    LifetimeGuard self(this);
    try {
        if (m_services.core)
            co_await callWithin(m_services.core->close(m_services.sessionId, m_terminalId), kCloseTimeout,
                                "sessionCloseTerminal timed out after 3 seconds");
        log(QStringLiteral("sessionCloseTerminal called successfully"));
    } catch (const TaskCancelled&) {
        throw;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        self.check();
        log(QStringLiteral("Error calling sessionCloseTerminal: ") + exceptionText(error));
    }
    // Reached after a failure or timeout too: the model counts as closed even if the core never
    // answered.
    m_opened = false;
    emit changed();
}

void TerminalModel::handleTerminalResponse(const Json& event)
{
    if (m_disposed || !event.is_object())
        return;
    const QString type = textOrEmpty(event, "type");
    // A missing or unreadable id is read as 0, so such an event matches just a model whose id is
    // 0.
    const int id = getTerminalIdFromEvt(event);
    if (id != m_terminalId) {
        log(QStringLiteral("Ignoring event for terminal %1 (not mine)").arg(id));
        return;
    }
    // A type that matches none of these, or a missing one, is ignored without a log line.
    if (type == QLatin1String("opened"))
        _handleTerminalOpened(event);
    else if (type == QLatin1String("data"))
        _handleTerminalData(event);
    else if (type == QLatin1String("closed"))
        _handleTerminalClosed(event);
    else if (type == QLatin1String("error"))
        _handleTerminalError(event);
}

void TerminalModel::_handleTerminalOpened(const Json& event)
{
    const bool success = getSuccessFromEvt(event);
    const QString message = textOrEmpty(event, "message");
    log(QStringLiteral("Terminal opened response: success=") + (success ? "true" : "false") +
        QStringLiteral(", message=") + message + QStringLiteral(", service_id=") +
        textOrEmpty(event, "service_id"));
    // A refusal leaves m_opened as it was and keeps the held input.
    if (!success) {
        _writeToTerminal(QStringLiteral("Failed to open terminal: ") + message + QStringLiteral("\r\n"));
        return;
    }
    // An empty shell means there is nothing to compare. Otherwise the peer must name the same
    // shell and the same elevation; a reply without the shell field reads as an empty text and
    // fails the test.
    if (!shell.isEmpty() && (textOrEmpty(event, "shell") != shell || truthy(event, "elevated") != admin)) {
        // Text typed for the chosen shell must not reach a different one later.
        m_pendingInput.clear();
        if (m_services.core)
            runDetached(m_services.core->close(m_services.sessionId, m_terminalId),
                        kLog + QStringLiteral("Error calling sessionCloseTerminal: "));
        _writeToTerminal(
            QStringLiteral("Die Gegenseite bestaetigt die gewaehlte Shell nicht. Bitte auf beiden "
                           "Geraeten dieselbe Veskara-Version verwenden.\r\n"));
        return;
    }
    // Set before the held input is sent, since that loop runs only while the terminal is open.
    m_opened = true;
    const auto replay = event.find("replay_terminal_output");
    // Marks the next data event as old output, if the peer says so by flag or by the reattached
    // message.
    m_replayPending = (replay != event.end() && replay->is_boolean() && replay->get<bool>()) ||
                      message == QLatin1String(kReattachedMessage);
    // The emulator may have had its size before the opening, and no further resize need come to
    // start this check.
    if (!m_viewReady && m_terminal->columns() >= 1 && m_terminal->rows() >= 1)
        _scheduleMarkViewReady();

    const QPointer<TerminalModel> self(this);
    // The model is a QPointer parameter and is tested again after the wait, since it can be
    // deleted meanwhile. changed is emitted after the held input has been worked through, also
    // when that failed, but not after a cancellation.
    const auto held = [](QPointer<TerminalModel> model) -> QCoro::Task<> {
        try {
            co_await model->_processBufferedInputAsync();
        } catch (const TaskCancelled&) {
            co_return;
        } catch (const std::exception& error) {
            if (model)
                log(QStringLiteral("Error processing buffered input: ") + QString::fromUtf8(error.what()));
        }
        if (model)
            emit model->changed();
    };
    runDetached(held(self), kLog + QStringLiteral("Error processing buffered input: "));

    QList<int> ids;
    const auto persistent = event.find("persistent_sessions");
    if (persistent != event.end() && persistent->is_array()) {
        for (const Json& entry : *persistent) {
            if (!entry.is_number_integer())
                continue;
            const std::optional<int> id = intOfJson(entry);
            // Skips terminals that already have a model here: with 1, 2 and 3 reported and 2
            // registered, 1 and 3 remain. Without isRegistered, all readable ids are kept.
            if (id && !(m_services.isRegistered && m_services.isRegistered(*id)))
                ids.append(*id);
        }
    }
    if (!ids.isEmpty() && m_services.restoreSessions) {
        // The list starts as an explicit empty array, to which the ids are appended as numbers.
        Json json{{"peer_id", m_services.peerId.toStdString()}, {"persistent_sessions", Json::array()}};
        for (const int id : ids)
            json["persistent_sessions"].push_back(id);
        m_services.restoreSessions(QString::fromStdString(json.dump()));
    }
}

void TerminalModel::_handleTerminalData(const Json& event)
{
    const auto data = event.find("data");
    if (data == event.end())
        return;
    // Takes the mark and clears it in one step, so just the first event with data after the
    // opening is written as replay, even if decoding it fails.
    const bool replay = std::exchange(m_replayPending, false);
    try {
        QString output;
        if (data->is_string()) {
            const std::string text = data->get<std::string>();
            // Text that is strict Base64 is decoded to bytes first; other text is shown as it
            // came.
            if (const std::optional<QByteArray> bytes = strictBase64(text))
                output = m_decoder.decode(*bytes);
            else
                output = QString::fromStdString(text);
        } else if (data->is_array()) {
            QByteArray bytes;
            bytes.reserve(qsizetype(data->size()));
            for (const Json& value : *data) {
                // One bad value drops the whole event: for 72, 300 nothing is written, because the
                // exception comes before the decoding.
                if (!value.is_number_integer() || value.get<int64_t>() < 0 || value.get<int64_t>() > 255)
                    throw std::invalid_argument("a byte value outside 0-255");
                bytes.append(char(value.get<int>()));
            }
            output = m_decoder.decode(bytes);
        } else {
            log(QStringLiteral("Unknown data type: ") + typeName(*data));
            return;
        }
        _writeToTerminal(output, replay);
    } catch (const std::exception& error) {
        log(QStringLiteral("Failed to process terminal data: ") + QString::fromUtf8(error.what()));
    }
}

void TerminalModel::_handleTerminalClosed(const Json& event)
{
    _writeToTerminal(
        QStringLiteral("\r\nTerminal closed with exit code: %1\r\n").arg(getExitCodeFromEvt(event)));
    // Cleared before the signal and the callback, so both find the terminal closed. Text typed
    // from now on is held again.
    m_opened = false;
    emit changed();
    if (onTerminalClosed)
        onTerminalClosed();
}

void TerminalModel::_handleTerminalError(const Json& event)
{
    // "Unknown error" stands in for a missing field; a null message gives an empty text.
    const QString message =
        event.contains("message") ? textOrEmpty(event, "message") : QStringLiteral("Unknown error");
    _writeToTerminal(QStringLiteral("\r\nTerminal error: ") + message + QStringLiteral("\r\n"));
}

// Writes at once when the view is ready and buffers otherwise. The chunks and their suppress flags
// are parallel lists and must grow and shrink together, with m_pendingOutputSize as the sum of the
// chunk lengths.
void TerminalModel::_writeToTerminal(const QString& text, bool suppressTerminalOutput)
{
    if (m_disposed)
        return;
    if (m_viewReady) {
        _writeTerminalChunk(text, suppressTerminalOutput);
        return;
    }
    // A text that fills the limit alone replaces the whole buffer with its tail. If the limit were
    // 10, a text of 12 would start at 2. Sizes count UTF-16 units.
    if (text.size() >= kMaxPendingOutput) {
        qsizetype start = text.size() - kMaxPendingOutput;
        if (text.at(start).isLowSurrogate())
            ++start; // never half a pair
        m_pendingOutput = {text.mid(start)};
        m_pendingOutputFlags = {suppressTerminalOutput};
        m_pendingOutputSize = m_pendingOutput.front().size();
        return;
    }
    m_pendingOutput.push_back(text);
    m_pendingOutputFlags.push_back(suppressTerminalOutput);
    m_pendingOutputSize += text.size();
    // Drops the oldest chunks whole. If the limit were 10, chunks of 4, 5 and 3 make 12; dropping
    // the 4 leaves 8. The newest chunk stays in any case.
    while (m_pendingOutputSize > kMaxPendingOutput && m_pendingOutput.size() >= 2) {
        m_pendingOutputSize -= m_pendingOutput.front().size();
        m_pendingOutput.erase(m_pendingOutput.begin());
        m_pendingOutputFlags.erase(m_pendingOutputFlags.begin());
    }
}

// Sets m_suppressing around the write, which the onOutput callback reads while the emulator works
// through the text.
void TerminalModel::_writeTerminalChunk(const QString& text, bool suppress)
{
    if (!suppress) {
        m_terminal->write(text);
        return;
    }
    // The earlier value is restored, not simply false, so a nested write doesn't end the
    // suppression of the outer one; the same is done when the write throws.
    const bool before = m_suppressing;
    m_suppressing = true;
    try {
        m_terminal->write(text);
    } catch (...) {
        m_suppressing = before;
        throw;
    }
    m_suppressing = before;
}

void TerminalModel::_scheduleMarkViewReady()
{
    // One waiting check is enough, however many resizes arrive before the next frame.
    if (m_disposed || m_viewReady || m_checkScheduled)
        return;
    m_checkScheduled = true;
    m_frameCallbacks.push_back([this] {
        // Cleared first, so that a later resize can schedule again if the size test fails now. The
        // size is tested again because it may have changed since the scheduling.
        m_checkScheduled = false;
        if (!m_disposed && !m_viewReady && m_terminal->columns() >= 1 && m_terminal->rows() >= 1)
            _markViewReady();
    });
    // With a requestFrame callback, the view is asked for a frame and framePainted must follow.
    // Without one, a zero timer stands in; Qt drops it if the model is deleted first.
    if (requestFrame)
        requestFrame();
    else
        QTimer::singleShot(0, this, [this] { framePainted(); });
}

void TerminalModel::framePainted()
{
    // The list is taken out before it runs, so a callback that schedules another waits for the
    // next frame and doesn't disturb this loop.
    for (auto& callback : std::exchange(m_frameCallbacks, {}))
        callback();
}

void TerminalModel::_markViewReady()
{
    if (m_viewReady)
        return;
    // Set before the flush, so output that arrives during it is no longer buffered.
    m_viewReady = true;
    _flushOutputBuffer();
}

void TerminalModel::_flushOutputBuffer()
{
    if (m_pendingOutput.empty())
        return;
    log(QStringLiteral("Flushing %1 buffered chars (%2 chunks)")
            .arg(m_pendingOutputSize)
            .arg(m_pendingOutput.size()));
    // Both lists are emptied before the first write, so a nested call finds nothing to write
    // twice. Each chunk keeps the flag it was stored with.
    const auto output = std::exchange(m_pendingOutput, {});
    const auto flags = std::exchange(m_pendingOutputFlags, {});
    m_pendingOutputSize = 0;
    for (std::size_t i = 0; i < output.size(); ++i)
        _writeTerminalChunk(output[i], flags[i]);
}

// Without a core this ends successfully and the text is dropped.
QCoro::Task<> TerminalModel::send(QString text)
{
    if (!m_services.core)
        co_return;
    co_await m_services.core->input(m_services.sessionId, m_terminalId, std::move(text));
}

QCoro::Task<> TerminalModel::_processBufferedInputAsync()
{
    LifetimeGuard self(this);
    // While this is set, _handleInput queues new text even though the terminal is open.
    m_sendingHeld = true;
    // Input typed meanwhile joins the queue's end, so keys reach the peer in typed order.
    while (!m_pendingInput.isEmpty() && m_opened) {
        // Taken from the queue before sending, so a text whose sending fails is logged and not
        // tried again.
        const QString text = m_pendingInput.takeFirst();
        try {
            co_await send(text);
        } catch (const TaskCancelled&) {
            throw;
        } catch (const std::exception& error) {
            self.check();
            log(QStringLiteral("Error sending buffered input: ") + QString::fromUtf8(error.what()));
        }
        // The model may have ended during the wait, and the loop condition reads its members.
        self.check();
    }
    // If the terminal closed midway, the texts left over stay queued for the next opening.
    m_sendingHeld = false;
}

// Typed text is sent at once only when the terminal is open and no held input is still going out;
// otherwise it joins the queue.
void TerminalModel::_handleInput(const QString& text)
{
    if (m_disposed)
        return;
    if (!m_opened || m_sendingHeld) {
        if (!m_opened)
            log(QStringLiteral("Terminal not opened yet, buffering input"));
        m_pendingInput.append(text);
        return;
    }
    // Text and model pointer are parameters, not captures, because the closure ends before a
    // waiting coroutine does. After the wait it no longer uses the model.
    const auto sendOne = [](QPointer<TerminalModel> model, QString data) -> QCoro::Task<> {
        try {
            co_await model->send(std::move(data));
        } catch (const TaskCancelled&) {
        } catch (const std::exception& error) {
            log(QStringLiteral("Error sending terminal input: ") + QString::fromUtf8(error.what()));
        }
    };
    runDetached(sendOne(QPointer<TerminalModel>(this), text),
                kLog + QStringLiteral("Error sending terminal input: "));
}

void TerminalModel::onEmulatorResized(int columns, int rows, int cellWidth, int cellHeight)
{
    const QString size =
        QStringLiteral("%1x%2 (pixel: %3x%4)").arg(columns).arg(rows).arg(cellWidth).arg(cellHeight);
    // A size without cells or pixels is ignored entirely: neither the callback nor the core hears
    // of it.
    if (columns < 1 || rows < 1 || cellWidth < 1 || cellHeight < 1) {
        log(QStringLiteral("Invalid terminal dimensions: ") + size);
        return;
    }
    log(QStringLiteral("Terminal resized to ") + size);
    if (onTerminalResized)
        onTerminalResized(columns, rows, cellWidth, cellHeight);
    // A valid size is the first of the two conditions for showing buffered output; the painted
    // frame is the second.
    if (!m_viewReady)
        _scheduleMarkViewReady();
    // Before the opening nothing is sent, as openTerminal reads the emulator's current size
    // itself.
    if (m_opened && m_services.core) {
        // Works on its own copy of the core pointer and ids, not on the model, so it can finish
        // after the model has gone.
        const auto resizeOne = [](std::shared_ptr<TerminalCoreCalls> core, QUuid session, int id, uint r,
                                  uint c) -> QCoro::Task<> {
            try {
                co_await core->resize(session, id, r, c);
            } catch (const TaskCancelled&) {
            } catch (const std::exception& error) {
                log(QStringLiteral("Error resizing terminal: ") + QString::fromUtf8(error.what()));
            }
        };
        // The emulator reports columns first, but the core takes rows first: 80 columns and 24
        // rows go out as 24, 80.
        runDetached(resizeOne(m_services.core, m_services.sessionId, m_terminalId, uint(rows), uint(columns)),
                    kLog + QStringLiteral("Error resizing terminal: "));
    }
}

// Makes the model inert but sends nothing to the core; closing the remote terminal is
// closeTerminal's work. A second call does nothing.
void TerminalModel::dispose()
{
    if (m_disposed)
        return;
    // Set first, so that later events, input and output stop at their own checks.
    m_disposed = true;
    m_pendingInput.clear();
    m_pendingOutput.clear();
    m_pendingOutputFlags.clear();
    m_pendingOutputSize = 0;
    m_checkScheduled = false;
    m_replayPending = false;
    // Drops checks still waiting for a frame; a framePainted that comes later finds an empty list.
    m_frameCallbacks.clear();
    onTerminalResized = nullptr;
    onTerminalClosed = nullptr;
    requestFrame = nullptr;
    // Cuts every receiver off from changed, so an asynchronous call that ends later can still emit
    // it without effect.
    disconnect(this, &TerminalModel::changed, nullptr, nullptr);
}
