/*
 * Reads and writes options through the core's bindings, with shared rules turning the stored text
 * into booleans and back according to the key. The only state kept is the custom-client answer,
 * which selects the defaults used when a boolean is written. The block test runs in stages: an
 * optional check, a mouse-time request to the core, then a timer that starts decideBlock(), which
 * reads the time and sets the flag. Since the shown control may go during any of these waits, a
 * lifetime guard is asked before the flag is touched.
 */
#include "utils/option_helpers.h"

#include "common/lifetime_guard.h"
#include "common/option_keys.h"
#include "common/text_utils.h"
#include "core/platform_ffi.h"
#include "generated_bridge/tavrix_impl.h"

#include <QDateTime>
#include <QDebug>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <cmath>

namespace {

// Serves both as the delay before the decision and as the limit the mouse time is compared with.
constexpr std::chrono::milliseconds kMouseBlockWindow{120};

// Parameters by value: the coroutine outlives the timer's slot that starts it.
QCoro::Task<void> decideBlock(TavrixImpl* core, qint64 startedAt, Observable<bool>* block,
                              LifetimeGuard guard)
{
    double mouseTime = 0;
    try {
        mouseTime = co_await core->mainGetMouseTime();
    } catch (const std::exception& error) {
        // Nobody awaits this task: report here and leave the flag as it is.
        qWarning().noquote() << "shouldBeBlocked: " + QString::fromUtf8(error.what());
        co_return;
    } catch (const TaskCancelled&) {
        co_return;
    }
    // The control may have gone during the wait, and `block` with it, so the pointer must not be
    // used before this test.
    if (!guard)
        co_return;
    // With a start at 10000, a mouse time of 9950 gives 50 and blocks, while 9800 gives 200 and
    // does not. A time after the start, such as 10040, gives -40 and blocks too.
    const double sinceMouse = static_cast<double>(startedAt) - mouseTime;
    // A difference that is not a number never blocks.
    block->set(!std::isnan(sinceMouse) && sinceMouse < static_cast<double>(kMouseBlockWindow.count()));
}

} // namespace

bool OptionHelpers::isCustomClient() const
{
    // If the core call throws, nothing is stored and the next call asks again.
    if (!m_isCustomClient)
        m_isCustomClient = m_ffi.ffiBind().isCustomClient();
    return *m_isCustomClient;
}

bool OptionHelpers::isOptionFixed(const QString& key) const
{
    return m_ffi.ffiBind().mainIsOptionFixed(key);
}

QCoro::Task<bool> OptionHelpers::mainGetBoolOption(QString key) const
{
    const QString value = co_await m_ffi.ffiBind().mainGetOption(key);
    co_return option2bool(key, value);
}

QCoro::Task<void> OptionHelpers::mainSetBoolOption(QString key, bool value) const
{
    // The text depends on the build's defaults, so the first write may also ask the core whether
    // this is a custom client.
    co_await m_ffi.ffiBind().mainSetOption(key, bool2option(key, value));
}

bool OptionHelpers::mainGetLocalBoolOptionSync(const QString& key) const
{
    return option2bool(key, m_ffi.ffiBind().mainGetLocalOption(key));
}

QCoro::Task<void> OptionHelpers::mainSetLocalBoolOption(QString key, bool value) const
{
    co_await m_ffi.ffiBind().mainSetLocalOption(key, bool2option(key, value));
}

// Takes no key: it reads one fixed option, the Wayland keyboard one, of the given peer.
bool OptionHelpers::mainGetPeerBoolOptionSync(const QString& peerId) const
{
    const QString key = QLatin1String(OptionKey::kAllowWaylandKeyboard);
    return option2bool(key, m_ffi.ffiBind().mainGetPeerOptionSync(peerId, key));
}

bool OptionHelpers::isUnlockPinDisabled() const
{
    // Only the exact text "Y" switches the feature off; an empty or any other answer leaves it on.
    return m_ffi.ffiBind().mainGetBuildinOption(QLatin1String(OptionKey::kDisableUnlockPin)) ==
           QLatin1String("Y");
}

bool OptionHelpers::isChangeIdDisabled() const
{
    return m_ffi.ffiBind().mainGetBuildinOption(QLatin1String(OptionKey::kDisableChangeId)) ==
           QLatin1String("Y");
}

bool OptionHelpers::isChangePermanentPasswordDisabled() const
{
    return m_ffi.ffiBind().mainGetBuildinOption(QLatin1String(OptionKey::kDisableChangePermanentPassword)) ==
           QLatin1String("Y");
}

bool OptionHelpers::whitelistNotEmpty() const
{
    const QString whitelist = m_ffi.ffiBind().mainGetOptionSync(QLatin1String(OptionKey::kWhitelist));
    // A lone comma counts as an empty list.
    return !whitelist.isEmpty() && whitelist != QLatin1String(",");
}

QCoro::Task<bool> OptionHelpers::callMainCheckSuperUserPermission() const
{
    co_return co_await m_ffi.ffiBind().mainCheckSuperUserPermission();
}

QString OptionHelpers::translate(const QString& text) const
{
    const QString locale = m_ffi.localeName();
    // The locale is read once, so all pieces of a split text are translated into the same one.
    return translateWith(text, [&](const QString& whole) { return m_ffi.translate(whole, locale); });
}

qint64 OptionHelpers::versionCmp(const QString& a, const QString& b) const
{
    TavrixImpl& core = m_ffi.ffiBind();
    return core.versionToNumber(a) - core.versionToNumber(b);
}

QString OptionHelpers::getConnectionText(bool secure, bool direct, const QString& streamType) const
{
    // Only the connection text is translated; the stream suffix is appended as it is.
    return translate(connectionTextKey(secure, direct)) + connectionStreamSuffix(streamType);
}

QCoro::Task<bool> OptionHelpers::canBeBlocked() const
{
    TavrixImpl& core = m_ffi.ffiBind();
    const QString byPermissions =
        co_await core.mainGetCommon(QLatin1String(CommonKey::kIsRemoteModifyEnabledByControlPermissions));
    // The control permissions decide first. Any answer other than "true" or "false" falls through
    // to the access mode, and a mode other than "view" or "full" falls through to the modification
    // option.
    if (byPermissions == QLatin1String("true"))
        co_return false;
    if (byPermissions == QLatin1String("false"))
        co_return true;
    const QString accessMode = co_await core.mainGetOption(QLatin1String(OptionKey::kAccessMode));
    const QString allowKey = QLatin1String(OptionKey::kAllowRemoteConfigModification);
    const QString allowModification = co_await core.mainGetOption(allowKey);
    if (accessMode == QLatin1String("view"))
        co_return true;
    if (accessMode == QLatin1String("full"))
        co_return false;
    co_return !option2bool(allowKey, allowModification);
}

QCoro::Task<void> OptionHelpers::shouldBeBlocked(Observable<bool>& block, QObject* context,
                                                 std::function<QCoro::Task<bool>()> check) const
{
    // `block` lives as long as `context`; `check` may wait on anything.
    LifetimeGuard guard(context);
    if (check) {
        const bool mayBlock = co_await check();
        // Throws TaskCancelled if `context` went while `check` was waiting, before `block` is
        // touched.
        guard.check();
        if (!mayBlock) {
            block.set(false);
            co_return;
        }
    }
    // Taken before the core is asked, so mouse activity during the request counts as later than
    // the start and blocks.
    const qint64 startedAt = QDateTime::currentMSecsSinceEpoch();
    co_await m_ffi.ffiBind().mainCheckMouseTime();
    guard.check();
    // The timer outlives this coroutine and possibly this helper, which InstanceDialogServices
    // creates as a temporary, so the slot captures the core and not `this`. With `context` as
    // receiver, the slot is dropped once the control is destroyed.
    QTimer::singleShot(kMouseBlockWindow, context,
                       [core = &m_ffi.ffiBind(), startedAt, block = &block, guard] {
                           decideBlock(core, startedAt, block, guard);
                       });
}
