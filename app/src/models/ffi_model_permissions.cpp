// FfiModel: permissions, privacy mode, input blocking, view-only and the keyboard mode.
#include "common/object_registry.h"
#include "common/state_global.h"
#include "core/platform_ffi.h"
#include "generated_bridge/tavrix_impl.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/input_model.h"
#include "models/session_ui_services.h"
#include "models/shared_state.h"
#include "utils/detached_task.h"
#include "utils/option_helpers.h"

#include <QDebug>
#include <QStringList>

#include <array>
#include <stdexcept>

namespace {

constexpr auto kInputSourceToolkit = "Input source 2";

// Gives "{keyboard: true, clipboard: false}" for two entries and "{}" for an empty map; only the
// debug line of updatePermission uses it.
QString permissionsText(const PermissionMap& map)
{
    QStringList entries;
    for (const auto& [name, granted] : map)
        entries.append(name + QLatin1String(": ") +
                       (granted ? QLatin1String("true") : QLatin1String("false")));
    return QLatin1Char('{') + entries.join(QLatin1String(", ")) + QLatin1Char('}');
}

} // namespace

// A missing "keyboard" entry counts as granted, so the keyboard works until an event has stored an
// explicit refusal.
bool FfiModel::keyboard() const
{
    const auto it = permissions->find(QStringLiteral("keyboard"));
    return it == permissions->end() || it->second;
}

void FfiModel::updatePermission(const Json& event, const QString& peerId)
{
    // Read before the merge below overwrites the map; otherwise a loss of the keyboard could not
    // be told from a keyboard that was already off.
    const bool hadKeyboard = keyboard();
    // The event is merged into the map, not swapped for it: a permission the event leaves out
    // keeps its earlier value.
    for (const auto& [key, value] : event.items()) {
        if (key.empty() || key == "name")
            continue;
        // Only the text "true" grants. Any other text, and even a JSON boolean true, is stored as
        // refused.
        permissions->insert_or_assign(QString::fromStdString(key),
                                      value.is_string() && value.get<std::string>() == "true");
    }
    const auto ffi = m_parent.lock();
    if (ffi && ffi->connType() == ConnType::defaultConn)
        trySetState<KeyboardEnabledState>(*ffi, peerId, keyboard());
    // Acts only on the step from granted to refused, so repeated refusals show no second toast.
    if (ffi && hadKeyboard && !keyboard() && ffi->inputModel().relativeMouseMode().value()) {
        ffi->inputModel().setRelativeMouseMode(false);
        if (SessionUiServices* ui = ffi->environment().ui) {
            const OptionHelpers options(*ffi->environment().platformFfi);
            ui->showToast(options.translate(QStringLiteral("rel-mouse-permission-lost-tip")));
        }
    }
    qDebug().noquote() << "updatePermission: " + permissionsText(*permissions);
    notifyObservers();
}

// The id and the peer are taken by value because the coroutine can outlive the caller's variables.
QCoro::Task<> FfiModel::updatePrivacyMode(QUuid sessionId, QString peerId)
{
    // Observers hear of the event even if the session is gone or reading the options fails below.
    notifyObservers();
    const std::weak_ptr<FFI> weak = m_parent;
    try {
        auto ffi = weak.lock();
        if (!ffi)
            co_return;
        TavrixImpl& core = ffi->environment().platformFfi->ffiBind();
        if (!core.sessionGetToggleOptionSync(sessionId, QStringLiteral("privacy-mode"))) {
            trySetState<PrivacyModeState>(*ffi, peerId, QString());
            co_return;
        }
        auto read = core.sessionGetOption(sessionId, QStringLiteral("privacy-mode-impl-key"));
        // The strong reference is dropped before suspending so that a pending read does not keep
        // the session alive; it is taken again afterwards and may then be null.
        ffi.reset();
        const std::optional<QString> key = co_await std::move(read);
        ffi = weak.lock();
        if (!ffi)
            co_return;
        // Privacy mode is on here, so a missing or empty key still has to publish a name, and the
        // fixed one stands in.
        trySetState<PrivacyModeState>(
            *ffi, peerId, key && !key->isEmpty() ? *key : QStringLiteral("privacy_mode_impl_mag"));
    } catch (const std::exception& error) {
        qDebug().noquote() << "updatePrivacyMode: " + QString::fromUtf8(error.what());
    }
}

void FfiModel::updateBlockInputState(const Json& event, const QString& peerId)
{
    notifyObservers();
    if (const auto ffi = m_parent.lock()) {
        const auto state = event.find("input_state");
        trySetState<BlockInputState>(
            *ffi, peerId, state != event.end() && state->is_string() && state->get<std::string>() == "on");
    }
}

// Shows the remote cursor as view-only needs it, then stores the flag. Peers below 1.2.0 leave
// before either step, so viewOnly keeps its value for them.
void FfiModel::setViewOnly(const QString& peerId, bool flag)
{
    const auto ffi = m_parent.lock();
    if (!ffi)
        return;
    const OptionHelpers options(*ffi->environment().platformFfi);
    if (options.versionCmp(pi->version, QStringLiteral("1.2.0")) < 0)
        return;
    try {
        // View-only forces the cursor on and skips the option read. With flag false the stored
        // option decides, so a user who had the cursor on keeps it.
        const bool showRemote = flag || ffi->environment().platformFfi->ffiBind().sessionGetToggleOptionSync(
                                            m_sessionId, QStringLiteral("show-remote-cursor"));
        trySetState<ShowRemoteCursorState>(*ffi, peerId, showRemote);
    } catch (const std::exception& error) {
        // A failed option read costs only the cursor state; the flag below is still applied.
        qDebug().noquote() << "setViewOnly: " + QString::fromUtf8(error.what());
    }
    if (flag != viewOnly) {
        viewOnly = flag;
        notifyObservers();
    }
}

void FfiModel::setShowMyCursor(bool show)
{
    if (show == showMyCursor)
        return;
    showMyCursor = show;
    notifyObservers();
}

// Dispatches on "k" and ignores other keys. A "view-only" event without a boolean "v" throws
// std::invalid_argument to the caller.
void FfiModel::_handleSyncPeerOption(const Json& event, const QString& peerId)
{
    const QString key = json_fields::textOr(event, "k");
    const auto ffi = m_parent.lock();
    if (!ffi)
        return;
    if (key == QLatin1String("view-only")) {
        const auto value = event.find("v");
        if (value == event.end() || !value->is_boolean())
            throw std::invalid_argument("\"v\" of \"view-only\" is not a boolean");
        setViewOnly(peerId, value->get<bool>());
    } else if (key == QLatin1String("keyboard_mode")) {
        runDetached(ffi->inputModel().updateKeyboardMode(), QStringLiteral("updateKeyboardMode"));
    } else if (key == QLatin1String("input_source")) {
        if (StateGlobal* state = ffi->environment().stateGlobal)
            state->getInputSource(true);
    }
}

// Makes sure the session uses a keyboard mode its peer supports. The input source decides whether
// the current mode is looked at first.
QCoro::Task<> FfiModel::checkDesktopKeyboardMode()
{
    const std::weak_ptr<FFI> weak = m_parent;
    auto ffi = weak.lock();
    if (!ffi)
        co_return;
    TavrixImpl& core = ffi->environment().platformFfi->ffiBind();
    const QUuid sessionId = m_sessionId;
    StateGlobal* state = ffi->environment().stateGlobal;
    const QString source = state ? state->getInputSource() : QString();
    ffi.reset();
    const auto supported = [&](const QString& mode) {
        return core.sessionIsKeyboardModeSupported(sessionId, mode);
    };
    // With this source the current mode is not consulted and "translate" is never chosen: the
    // first supported of "map" and "legacy" is set, and if neither is, nothing changes.
    if (source == QLatin1String(kInputSourceToolkit)) {
        for (const char* mode : {"map", "legacy"}) {
            if (supported(QLatin1String(mode))) {
                auto set = core.sessionSetKeyboardMode(sessionId, QLatin1String(mode));
                co_await std::move(set);
                co_return;
            }
        }
        co_return;
    }
    auto read = core.sessionGetKeyboardMode(sessionId);
    const std::optional<QString> current = co_await std::move(read);
    if (weak.expired())
        co_return;
    // A mode that already works is left alone, so the user's choice survives.
    if (current && supported(*current))
        co_return;
    // Order is preference: if "legacy" and "translate" are supported but "map" is not, "translate"
    // wins. The setting runs detached, so this coroutine ends without waiting for it.
    for (const char* mode : {"map", "translate", "legacy"}) {
        if (supported(QLatin1String(mode))) {
            runDetached(core.sessionSetKeyboardMode(sessionId, QLatin1String(mode)),
                        QStringLiteral("sessionSetKeyboardMode"));
            co_return;
        }
    }
}
