// Construction and the keyboard side of the input model.
#include "models/input_model.h"

#include "common/lifetime_guard.h"
#include "common/state_global.h"
#include "core/platform_ffi.h"
#include "generated_bridge/core_call_error.h"
#include "generated_bridge/tavrix_impl.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/session_ui_services.h"
#include "models/session_window.h"
#include "native/hid_usage_table.h"
#include "native/xkb_key_adapter.h"
#include "platform/multi_window_facility.h"
#include "utils/deferred_runner.h"
#include "utils/detached_task.h"
#include "utils/option_helpers.h"

#include <QDebug>
#include <QKeyEvent>

#include <qcoro/qcorotimer.h>

#include <array>

namespace {

// The page is in the upper 16 bits and the key in the lower: page 7 is the keyboard, 0xE3 the left
// Meta key.
constexpr uint32_t kUsageMetaLeft = 0x700E3;
constexpr uint32_t kUsageMetaRight = 0x700E7;

// The usage ID the core takes. A usage of another page would name a keyboard key of the same ID
// on the peer (Consumer "Mute" 0xE2 is left Alt there): such keys go as "no event indicated".
int usageIdOf(uint32_t usage)
{
    // 0x700E3 shifted by 16 gives 7, so 0xE3, or 227, is returned. A usage on page 0x0C gives 0.
    if ((usage >> 16) != HidUsageTable::kKeyboardPage)
        return 0;
    return static_cast<int>(usage & 0xFFFF);
}

// The flag a modifier key sets and clears; none for any other key.
bool* flagOf(InputModel& model, LogicalKey key)
{
    // Left and right share one flag, and Super counts as command. The caller gets a pointer into
    // the model, so one lookup serves both press and release.
    switch (key) {
    case LogicalKey::altLeft:
    case LogicalKey::altRight:
        return &model.alt;
    case LogicalKey::controlLeft:
    case LogicalKey::controlRight:
        return &model.ctrl;
    case LogicalKey::shiftLeft:
    case LogicalKey::shiftRight:
        return &model.shift;
    case LogicalKey::metaLeft:
    case LogicalKey::metaRight:
    case LogicalKey::super:
        return &model.command;
    case LogicalKey::other:
        break;
    }
    return nullptr;
}

// The default for m_sleep, which tapHidKey waits on.
QCoro::Task<> sleepOnTimer(std::chrono::milliseconds duration)
{
    co_await QCoro::sleepFor(duration);
}

} // namespace

InputModel::InputModel(std::weak_ptr<FFI> parent)
    : m_parent(std::move(parent)), m_keyAdapter(std::make_unique<XkbKeyAdapter>()), m_sleep(sleepOnTimer)
{
    const auto ffi = bundle();
    // With no bundle the session ID is null.
    m_sessionId = ffi ? ffi->sessionId() : QUuid();

    // The callbacks capture this model and look the bundle up on each call, so none of them keeps
    // it alive. Where it is gone they answer with a null or empty value or a default.
    RelativeMouseCallbacks callbacks;
    callbacks.keyboardPerm = [this] { return keyboardPerm(); };
    callbacks.isViewCamera = [this] { return isViewCamera(); };
    callbacks.peerPlatform = [this] { return peerPlatform(); };
    callbacks.peerVersion = [this] { return peerVersion(); };
    callbacks.modify = [this](Json& message) -> Json& { return modify(message); };
    callbacks.getPointerInsideImage = [this] { return pointerInsideImage; };
    callbacks.setPointerInsideImage = [this](bool value) { pointerInsideImage = value; };
    callbacks.core = [this] { return core(); };
    callbacks.clock = [this]() -> DeferredRunner* {
        const auto ffi = bundle();
        return ffi ? ffi->environment().clock : nullptr;
    };
    callbacks.lifetimeOwner = [this]() -> QObject* {
        const auto ffi = bundle();
        return ffi ? ffi->environment().lifetimeOwner : nullptr;
    };
    callbacks.window = [this]() -> std::optional<RelativeMouseWindow> {
        const auto ffi = bundle();
        if (!ffi || !ffi->environment().facility || !ffi->environment().window)
            return std::nullopt;
        const SessionEnvironment& environment = ffi->environment();
        try {
            // The size is handed over in physical pixels: 1280 by 720 logical at a ratio of 1.5
            // becomes 1920 by 1080.
            const double ratio = environment.window->devicePixelRatio();
            return RelativeMouseWindow{environment.facility->getFrame(environment.windowId), ratio,
                                       environment.window->logicalSize() * ratio};
        } catch (const std::exception&) {
            return std::nullopt; // a window the facility does not know
        }
    };
    callbacks.toast = [this](const QString& key, bool) {
        const auto ffi = bundle();
        if (!ffi || !ffi->environment().ui || !ffi->environment().platformFfi)
            return;
        ffi->environment().ui->showToast(OptionHelpers(*ffi->environment().platformFfi).translate(key));
    };
    m_relativeMouse =
        std::make_unique<RelativeMouseModel>(m_sessionId, m_relativeMouseMode, std::move(callbacks));
    // A pending debounce is cancelled when the mode goes off, so it does not act on a mode that
    // has ended.
    m_relativeMouse->onDisabled = [this] {
        if (cancelPointerLockDebounce)
            cancelPointerLockDebounce();
    };

    m_relativeMouseMode.listen([this](const bool& on) {
        // After disposal a late change must not put this peer's entry back into the shared map.
        if (m_watcherDisposed)
            return;
        const auto ffi = bundle();
        StateGlobal* state = ffi ? ffi->environment().stateGlobal : nullptr;
        if (!state || ffi->id().isEmpty())
            return;
        // The map is copied, changed and set whole, which keeps the entries of other peers and
        // goes through the observable.
        QMap<QString, bool> modes = state->relativeMouseModes.value();
        modes.insert(ffi->id(), on);
        state->relativeMouseModes.set(modes);
    });
}

// Defined here, where the types behind the owned pointers are complete.
InputModel::~InputModel() = default;

TavrixImpl* InputModel::core() const
{
    const auto ffi = bundle();
    PlatformFFI* platform = ffi ? ffi->environment().platformFfi : nullptr;
    // Null until the platform has its bindings, so callers must test the result before each use.
    return platform && platform->hasBindings() ? &platform->ffiBind() : nullptr;
}

bool InputModel::keyboardPerm() const
{
    const auto ffi = bundle();
    if (!ffi)
        return false;
    const auto& permissions = *ffi->ffiModel().permissions;
    const auto it = permissions.find(QStringLiteral("keyboard"));
    // A permission the peer has not reported counts as granted; only an explicit false denies it.
    return it == permissions.end() || it->second;
}

bool InputModel::isViewOnly() const
{
    const auto ffi = bundle();
    return ffi && ffi->ffiModel().viewOnly;
}

bool InputModel::isViewCamera() const
{
    const auto ffi = bundle();
    return ffi && ffi->connType() == ConnType::viewCamera;
}

std::optional<QString> InputModel::peerPlatform() const
{
    const auto ffi = bundle();
    // No value means the bundle is gone, which a caller can tell from a platform that is merely
    // empty.
    if (!ffi)
        return std::nullopt;
    return ffi->ffiModel().pi->platform;
}

QString InputModel::peerVersion() const
{
    const auto ffi = bundle();
    return ffi ? ffi->ffiModel().pi->version : QString();
}

bool InputModel::showMyCursor() const
{
    const auto ffi = bundle();
    return ffi && ffi->ffiModel().showMyCursor;
}

bool InputModel::handleKeyEvent(const QKeyEvent& event)
{
    // Observed before any filtering, so the lock state follows keys that are never sent, for
    // instance in a view-only session.
    m_lockState.observe(event);
    if (const std::optional<KeyEventInfo> info = m_keyAdapter->adapt(event))
        handleKeyEvent(*info);
    // The event is reported as handled even when it was dropped.
    return true;
}

bool InputModel::handleKeyEvent(const KeyEventInfo& event)
{
    const auto ffi = bundle();
    if (!ffi || isViewOnly() || isViewCamera())
        return true;
    StateGlobal* state = ffi->environment().stateGlobal;
    // With another input source, keys are not sent from here, which keeps one key press from
    // reaching the peer twice.
    if (!state || state->getInputSource() != QLatin1String(kInputSourceToolkit))
        return true;
    // Tested by physical key, so these two are neither sent nor counted as command here, whatever
    // logical key they carry.
    if (event.physicalUsage == kUsageMetaLeft || event.physicalUsage == kUsageMetaRight)
        return true;
    // Runs before the flags are updated, so the relative mouse sees the modifiers held before this
    // key. A key it takes is not sent to the peer.
    if (m_relativeMouse->handleKeyEvent(event, alt, command, ctrl))
        return true;
    if (event.kind == KeyEventKind::up)
        handleKeyUpEventModifiers(event);
    else if (event.kind == KeyEventKind::down)
        handleKeyDownEventModifiers(event);
    // Any kind other than up goes out as down, so a repeat is sent as another press without
    // touching the flags.
    newKeyboardMode(event.character, usageIdOf(event.physicalUsage), event.kind != KeyEventKind::up);
    return true;
}

void InputModel::handleKeyDownEventModifiers(const KeyEventInfo& event)
{
    bool* flag = flagOf(*this, event.logicalKey);
    if (!flag)
        return;
    *flag = true;
    // Remembered so that enterOrLeave can release the key if its up event never arrives here.
    toReleaseKeys.store(event);
}

void InputModel::handleKeyUpEventModifiers(const KeyEventInfo& event)
{
    bool* flag = flagOf(*this, event.logicalKey);
    if (!flag)
        return;
    *flag = false;
    toReleaseKeys.clear(event.logicalKey);
}

void InputModel::newKeyboardMode(const QString& character, int usbHid, bool downOrUp)
{
    TavrixImpl* bindings = core();
    if (!bindings)
        return;
    // Not awaited: the key handler returns at once, and a failure is left to the detached task.
    // The lock bits are taken now, at the time of the key.
    runDetached(
        bindings->sessionHandleFlutterKeyEvent(m_sessionId, character, usbHid, _buildLockModes(), downOrUp),
        QStringLiteral("sessionHandleFlutterKeyEvent"));
}

int InputModel::_buildLockModes() const
{
    const KeyboardLocks locks = m_lockState.locks();
    // One bit for each lock: caps and num together give 2 + 4 = 6, all three give 14.
    return (locks.capsLock ? 2 : 0) | (locks.numLock ? 4 : 0) | (locks.scrollLock ? 8 : 0);
}

Json& InputModel::modify(Json& message) const
{
    // Only held modifiers are written, as the text "true"; a released one adds no key to the
    // message.
    if (ctrl)
        message["ctrl"] = "true";
    if (shift)
        message["shift"] = "true";
    if (alt)
        message["alt"] = "true";
    if (command)
        message["command"] = "true";
    return message;
}

void InputModel::resetModifiers()
{
    command = alt = ctrl = shift = false;
}

void InputModel::enterOrLeave(bool enter)
{
    // Done first, while the flags still describe the held keys. The stored keys pass through
    // handleKeyEvent, so they meet the same checks as typed ones.
    toReleaseKeys.release([this](const KeyEventInfo& event) { handleKeyEvent(event); });
    movedSinceEnter = false;
    pointerInsideImage = enter;
    lastWheelMicros = 0;
    // A key let go outside the image sends no event here, so its flag would otherwise stay set
    // until the next visit.
    if (!enter)
        resetModifiers();
    m_relativeMouse->onEnterOrLeaveImage(enter);
    cancelFlingTimer();
    const auto ffi = bundle();
    StateGlobal* state = ffi ? ffi->environment().stateGlobal : nullptr;
    TavrixImpl* bindings = core();
    if (!bindings)
        return;
    // The core is told of the move only when the toolkit is not the input source, or when the
    // source cannot be read.
    if (!state || state->getInputSource() != QLatin1String(kInputSourceToolkit)) {
        try {
            bindings->sessionEnterOrLeave(m_sessionId, enter);
        } catch (const CoreCallError& error) {
            // Thrown through the view's focus handler it would end the program.
            qWarning().noquote() << "sessionEnterOrLeave failed:" << error.what();
        }
    }
    // Runs for every input source, but only on entering, so leaving does not change the current
    // session.
    if (enter)
        runDetached(bindings->setCurSessionId(m_sessionId), QStringLiteral("setCurSessionId"));
}

QCoro::Task<> InputModel::tapHidKey(int usbHid)
{
    const QString character = QString::fromLatin1(kHidTapCharacter);
    newKeyboardMode(character, usbHid, true);
    // Copied before the wait, because the model may be destroyed during it and its members could
    // then not be read.
    std::weak_ptr<FFI> parent = m_parent;
    QObject* owner = nullptr;
    if (const auto ffi = bundle())
        owner = ffi->environment().lifetimeOwner;
    LifetimeGuard guard(owner);
    // The copy lives in the coroutine, so the running sleep does not depend on the model.
    Sleeper sleep = m_sleep;
    auto wait = sleep(kHidTapHold);
    co_await std::move(wait);
    guard.check();
    if (parent.expired())
        co_return; // the bundle and this model with it are gone
    newKeyboardMode(character, usbHid, false);
}

void InputModel::exitRelativeMouseModeWithKeyRelease()
{
    // A repeated call sends no key releases.
    if (!m_relativeMouseMode.value())
        return;
    if (TavrixImpl* bindings = core()) {
        // The flags do not tell left from right, so both sides of each modifier are sent with all
        // flags false.
        static constexpr std::array kNames{"Control_L", "Control_R", "Alt_L",  "Alt_R",
                                           "Shift_L",   "Shift_R",   "Meta_L", "Meta_R"};
        for (const char* name : kNames) {
            runDetached(bindings->sessionInputKey(m_sessionId, QString::fromLatin1(name), false, false, false,
                                                  false, false, false),
                        QStringLiteral("sessionInputKey"));
        }
    }
    resetModifiers();
    // Last, after the releases have been started and the local flags cleared.
    m_relativeMouse->setRelativeMouseMode(false);
}

bool InputModel::setRelativeMouseMode(bool enabled)
{
    return m_relativeMouse->setRelativeMouseMode(enabled);
}

void InputModel::updatePointerLockCenter()
{
    // Callers do not wait for the new centre; errors go to the detached task.
    runDetached(m_relativeMouse->updatePointerLockCenter(), QStringLiteral("updatePointerLockCenter"));
}

void InputModel::setCancelPointerLockDebounce(std::function<void()> cancel)
{
    // Called when the relative mouse is disabled and dropped on disposal.
    cancelPointerLockDebounce = std::move(cancel);
}

void InputModel::updateImageWidgetSize(QSizeF size)
{
    m_relativeMouse->updateImageWidgetSize(size);
}

void InputModel::onWindowBlur()
{
    m_relativeMouse->onWindowBlur();
}

void InputModel::onWindowFocus()
{
    m_relativeMouse->onWindowFocus();
}

bool InputModel::isRelativeMouseModeSupported() const
{
    return m_relativeMouse->isSupported();
}

void InputModel::disposeRelativeMouseMode()
{
    // Comes before the cancel function is cleared and the watcher is shut off, so if disposal
    // turns the mode off, both can still react to it.
    m_relativeMouse->dispose();
    cancelPointerLockDebounce = nullptr;
    m_watcherDisposed = true;
    const auto ffi = bundle();
    StateGlobal* state = ffi ? ffi->environment().stateGlobal : nullptr;
    if (!state || ffi->id().isEmpty())
        return;
    QMap<QString, bool> modes = state->relativeMouseModes.value();
    // Removed only after the watcher is off, so the entry stays gone. Removing an ID the map does
    // not hold changes nothing.
    modes.remove(ffi->id());
    state->relativeMouseModes.set(modes);
}
