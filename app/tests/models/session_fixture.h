// A session bundle on the stand-in core's simulated peer, in a fresh home folder.
#pragma once

#include "core_fixture.h"
#include "log_capture.h"
#include "manual_clock.h"

#include "common/object_registry.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/image_model.h"
#include "models/session_ui_services.h"
#include "models/session_window.h"
#include "platform/multi_window_facility.h"

#include <QStringList>

#include <functional>
#include <memory>

// Dialogs and tabs as the models see them, recorded.
class RecordingUi final : public SessionUiServices, public SessionDialogs {
public:
    using SessionUiServices::msgBox;

    std::shared_ptr<SessionDialogs> dialogManager(const QUuid&) override
    {
        // The aliasing constructor with an empty owner yields a usable pointer that has no control
        // block. It never deletes this object, and a weak_ptr made from it counts as expired at
        // once, so callers have to hold the shared_ptr itself.
        return std::shared_ptr<SessionDialogs>(std::shared_ptr<void>(), this); // not owned
    }
    void closeConnection(const std::optional<QString>& peerId) override
    {
        // A missing peer id is recorded as "-", so it can be told from an id.
        calls.append("closeConnection " + peerId.value_or("-"));
    }
    QCoro::Task<> sessionRefreshVideo(QUuid, int currentDisplay, int displayCount) override
    {
        // Recorded before the hook runs, so onRefresh already finds its own call at the end of the
        // list.
        calls.append(QStringLiteral("sessionRefreshVideo %1 %2").arg(currentDisplay).arg(displayCount));
        if (onRefresh)
            onRefresh();
        co_return;
    }
    void msgBox(const QUuid&, const QString& type, const QString& title, const QString& text,
                const QString& link, SessionMsgBoxOptions options) override
    {
        // Empty fields still add their separator: a call without a link ends in a space, and
        // expectations must include it.
        QString call = QStringList{"msgBox", type, title, text, link}.join(' ');
        // The suffix appears only if a reconnect is wanted and a timeout is given; either one
        // alone leaves the record unchanged.
        if (options.reconnect && options.reconnectTimeout)
            call += QStringLiteral(" reconnect=%1").arg(*options.reconnectTimeout);
        if (options.onSubmit)
            call += QStringLiteral(" onSubmit");
        calls.append(call);
        // Moved last, because the lines above still read the options. Only the latest box is kept,
        // and a test can run its callbacks from here.
        lastMsgBox = std::move(options);
    }
    void showLoading(const QUuid&, const QString& text, std::function<void()> onCancel) override
    {
        calls.append("loading " + text);
        loadingCancel = std::move(onCancel);
    }
    void openDialog(std::weak_ptr<FFI>, SessionDialogRequest request) override
    {
        // Unlike msgBox, the record is trimmed, so empty fields at the end leave no spaces. An
        // empty field in the middle still leaves a double space.
        calls.append(QStringList{"dialog", kindName(request.kind), request.type, request.title, request.text}
                         .join(' ')
                         .trimmed());
        dialogs.push_back(std::move(request));
    }
    QCoro::Task<bool> showConnEndAuditDialogCloseCanceled(std::weak_ptr<FFI>, std::optional<QString> type,
                                                          QString title, QString text) override
    {
        calls.append(QStringList{"note", type.value_or("<close>"), title, text}.join(' '));
        // The answer is whatever the test has put in noteCancels, given at once without waiting
        // for a user.
        co_return noteCancels;
    }
    void showToast(const QString& text) override { calls.append("toast " + text); }
    void showSessionToast(const QString& type, const QString& text,
                          std::chrono::milliseconds duration) override
    {
        calls.append(QStringLiteral("sessionToast %1 %2 %3").arg(type, text).arg(duration.count()));
    }
    QCoro::Task<std::optional<QString>> saveFilePicker(QString title, QString fileName, QString) override
    {
        calls.append("saveFilePicker " + title + " " + fileName);
        // With pickedFile unset the caller gets no path, the same as if no file had been chosen.
        co_return pickedFile;
    }
    void closeWindow() override { calls.append("closeWindow"); }
    FileTransferDialogs* fileTransferDialogs(const QUuid&) override { return fileDialogs; }
    void dismissAll() override { calls.append("dismissAll"); }
    void dismissByTag(const QString& tag) override { calls.append("dismissByTag " + tag); }
    // Answers from the list the test fills in. Showing or dismissing a dialog here does not change
    // it.
    bool existing(const QString& tag) const override { return shownTags.contains(tag); }

    static QString kindName(SessionDialogKind kind)
    {
        // Indexed by the enum's value, so the order must follow SessionDialogKind and a new kind
        // needs its name at the same position. For example, value 11 gives "waitingForImage".
        static const char* const names[] = {"password",        "userLogin",     "userLoginAndPassword",
                                            "twoFactor",       "wrongPassword", "waitAccept",
                                            "onBlock",         "waitUac",       "elevationError",
                                            "windowsSessions", "relayHint",     "waitingForImage",
                                            "screenshot",      "printerRequest"};
        return QString::fromLatin1(names[int(kind)]);
    }

    // One line per call, in the order made, across dialogs, toasts and window requests, so a test
    // can check the sequence as well as the content.
    QStringList calls;
    std::function<void()> onRefresh; // sees the state at each refresh
    std::vector<SessionDialogRequest> dialogs;
    SessionMsgBoxOptions lastMsgBox;
    std::function<void()> loadingCancel;
    bool noteCancels = false;
    std::optional<QString> pickedFile;
    QStringList shownTags;
    FileTransferDialogs* fileDialogs = nullptr; // not owned
};

// The window a session is shown in, with a size and pixel ratio the test sets.
class ScriptedWindow final : public SessionWindow {
public:
    QSizeF logicalSize() const override { return size; }
    double devicePixelRatio() const override { return ratio; }
    double topSystemPadding() const override { return 0; }

    QSizeF size{0, 0};
    double ratio = 1;
};

// Base for tests that run real session models against the simulated peer. A test calls startCore()
// first, then makeSession(), then start() on the session, and waits with waitForPeerInfo() before
// it relies on displays. Core calls are read back from the log, while UI requests end up in
// ui.calls.
class SessionFixture : public CoreFixture {
protected:
    // Two small displays, frames on demand only.
    static Json smallPeer()
    {
        return Json::parse(R"({"remote_peers": {"*": {"fps": 0, "displays": [
            {"x": 0, "y": 0, "width": 64, "height": 32},
            {"x": 64, "y": 0, "width": 32, "height": 16}]}}})");
    }

    void startCore(const Json& config = smallPeer())
    {
        // The configuration has to be on disk before the core is started with it.
        writeConfig(config);
        start(QStringLiteral("remote"));
        facility.frame(MultiWindowFacility::kMainWindowId); // the window a moved tab comes from
    }

    // Hands out raw pointers to the fixture's own members, so a session made from it must not be
    // used after the fixture is gone. A test may change size, clock or UI answers later, and the
    // session sees the change through these pointers.
    SessionEnvironment environment(DesktopType kind = DesktopType::remote)
    {
        SessionEnvironment env;
        env.platformFfi = ffi.get();
        env.registry = &registry;
        env.facility = &facility;
        env.windowId = 1;
        env.desktopType = kind;
        env.ui = &ui;
        env.lifetimeOwner = context.get();
        env.clock = &clock;
        env.window = &window;
        return env;
    }

    // The fixture does not keep the session: the caller holds it, or adds it to sessions to have
    // it released in TearDown().
    std::shared_ptr<FFI> makeSession(DesktopType kind = DesktopType::remote)
    {
        return FFI::create(environment(kind));
    }

    static std::string sessionText(const FFI& session)
    {
        // The core's call log writes session ids without braces, and callsFor() compares against
        // this form.
        return session.sessionId().toString(QUuid::WithoutBraces).toStdString();
    }

    static int callsFor(const std::string& op, const FFI& session)
    {
        int count = 0;
        for (const Json& args : callsOf(op)) {
            // Calls logged without a session id fall back to an empty string and are not counted,
            // where at() would throw.
            if (args.value("sessionId", std::string()) == sessionText(session))
                ++count;
        }
        return count;
    }

    static int post(const FFI& session, const Json& item)
    {
        return standin_post_session_item(sessionText(session).c_str(), item.dump().c_str());
    }

    static Json framesInFlight(const FFI& session)
    {
        char* text = standin_frames_in_flight(sessionText(session).c_str());
        Json frames = Json::parse(text);
        standin_free_text(text);
        return frames;
    }

    // Lets everything the core has queued so far reach the application.
    static void settle()
    {
        // Handling an event can make new core calls, whose answers need another pass. Three rounds
        // cover short chains of this kind; anything longer should wait on a condition with
        // runUntil().
        for (int round = 0; round < 3; ++round) {
            standin_drain();
            testing_support::drainEvents();
        }
    }

    // Runs the loop until the peer information with its displays is applied.
    static bool waitForPeerInfo(const FFI& session)
    {
        return testing_support::runUntil([&] { return session.ffiModel().pi->displaysCount.value() > 0; });
    }

    void TearDown() override
    {
        // Sessions go first, while the core and the event loop still work. Draining then lets
        // their pending coroutines finish before the base class takes the core down.
        sessions.clear();
        testing_support::drainEvents(); // the gone sessions' waits end
        CoreFixture::TearDown();
    }

    ObjectRegistry registry;
    MultiWindowFacility facility;
    RecordingUi ui;
    ManualClock clock;
    ScriptedWindow window;
    // Declared last, so it is destroyed before the registry, facility, UI, clock and window that
    // its sessions point to.
    std::vector<std::shared_ptr<FFI>> sessions;
};
