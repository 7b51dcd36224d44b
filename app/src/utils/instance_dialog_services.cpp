/*
 * Answers a dialog's requests through the core of its window instance, along two roads: local and
 * built-in options go through the instance's FrameCoreCalls, while session calls and the
 * preset-password question need the loaded bindings. Translation and the block test have a quiet
 * result for a window without bindings; the session calls throw when no core is loaded. The core
 * is looked up again on every call, so a core that comes up later is picked up without any notice
 * to this object.
 */
#include "utils/instance_dialog_services.h"

#include "common/frame_core_calls.h"
#include "common/message_box_rules.h"
#include "core/platform_ffi.h"
#include "generated_bridge/tavrix_impl.h"
#include "utils/instance_core.h"
#include "utils/option_helpers.h"

#include <QDebug>
#include <QDesktopServices>

#include <stdexcept>

namespace {

// The callers are coroutines, so this exception is stored in their task and reaches whoever awaits
// it, not the line that made the call.
TavrixImpl& bindings(InstanceCore& core)
{
    PlatformFFI* ffi = core.platformFFI();
    if (!ffi)
        throw std::logic_error("the window has no core loaded");
    return ffi->ffiBind();
}

} // namespace

QString InstanceDialogServices::translate(const QString& text)
{
    // Before the core is up (or in a window without one) a key reads as itself.
    PlatformFFI* ffi = m_c.core.platformFFI();
    if (!ffi || !ffi->hasBindings())
        return text;
    // A temporary helper is enough: it holds only a reference and a cached custom-client answer
    // that translate() does not use.
    return OptionHelpers(*ffi).translate(text);
}

QString InstanceDialogServices::getLocalFlutterOption(const QString& key)
{
    return m_c.core.calls().getLocalFlutterOption(key);
}

QCoro::Task<> InstanceDialogServices::setLocalFlutterOption(QString key, QString value)
{
    co_await m_c.core.calls().setLocalFlutterOption(key, value);
}

QString InstanceDialogServices::getBuildinOption(const QString& key)
{
    return m_c.core.calls().getBuildinOption(key);
}

QCoro::Task<> InstanceDialogServices::sessionSetCommon(QUuid sessionId, QString key, QString value)
{
    co_await bindings(m_c.core).sessionSetCommon(sessionId, key, value);
}

QCoro::Task<std::optional<QString>> InstanceDialogServices::sessionGetFlutterOption(QUuid sessionId,
                                                                                    QString key)
{
    co_return co_await bindings(m_c.core).sessionGetFlutterOption(sessionId, key);
}

QCoro::Task<> InstanceDialogServices::sessionCtrlAltDel(QUuid sessionId)
{
    co_await bindings(m_c.core).sessionCtrlAltDel(sessionId);
}

QCoro::Task<> InstanceDialogServices::sessionLockScreen(QUuid sessionId)
{
    co_await bindings(m_c.core).sessionLockScreen(sessionId);
}

QCoro::Task<bool> InstanceDialogServices::isPresetPassword()
{
    co_return co_await bindings(m_c.core).isPresetPassword();
}

QCoro::Task<> InstanceDialogServices::shouldBeBlocked(Observable<bool>& block, QObject* context,
                                                      std::function<QCoro::Task<bool>()> check)
{
    PlatformFFI* ffi = m_c.core.platformFFI();
    // Without bindings `check` is not run and `block` keeps the value it had.
    if (!ffi || !ffi->hasBindings())
        co_return;
    // The temporary helper lives until this whole expression ends, so it is still there whenever
    // the awaited coroutine resumes.
    co_await OptionHelpers(*ffi).shouldBeBlocked(block, context, std::move(check));
}

void InstanceDialogServices::openUrl(const QUrl& url)
{
    // A refused link ends here with a warning only; the caller gets no sign of it.
    if (!isOpenableWebLink(url.toString())) {
        qWarning().noquote() << "Refused to open a link that is not http or https";
        return;
    }
    QDesktopServices::openUrl(url);
}
