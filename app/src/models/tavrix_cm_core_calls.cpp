/*
 * Forwards the connection manager's operations one for one to the bindings reached through m_ffi.
 * The coroutines await the binding's task, so its result or exception passes on to the caller; the
 * plain methods return the binding's answer directly. Nothing is remembered between calls, and
 * only the two length calls convert their values.
 */
#include "models/tavrix_cm_core_calls.h"

#include "core/platform_ffi.h"
#include "generated_bridge/tavrix_impl.h"

// The name is a by-value parameter: it lives in the coroutine frame until the awaited call ends,
// even if the caller's string has gone.
QCoro::Task<QString> TavrixCmCoreCalls::cmGetConfig(QString name)
{
    co_return co_await m_ffi.ffiBind().cmGetConfig(name);
}

QCoro::Task<QString> TavrixCmCoreCalls::cmGetClientsState()
{
    co_return co_await m_ffi.ffiBind().cmGetClientsState();
}

QCoro::Task<int> TavrixCmCoreCalls::cmGetClientsLength()
{
    // The await comes first and the cast then narrows its result to the interface's int.
    co_return static_cast<int>(co_await m_ffi.ffiBind().cmGetClientsLength());
}

QCoro::Task<std::optional<QString>> TavrixCmCoreCalls::cmCheckClientsLength(int length)
{
    // The binding takes an unsigned count, so a negative length becomes 0 first: -1 is sent as 0,
    // 3 as 3. Without the clamp, -1 would wrap to the largest 64-bit value.
    co_return co_await m_ffi.ffiBind().cmCheckClientsLength(static_cast<quint64>(std::max(length, 0)));
}

QCoro::Task<> TavrixCmCoreCalls::cmLoginRes(int connId, bool accepted)
{
    co_await m_ffi.ffiBind().cmLoginRes(connId, accepted);
}

QCoro::Task<> TavrixCmCoreCalls::cmCloseConnection(int connId)
{
    co_await m_ffi.ffiBind().cmCloseConnection(connId);
}

QCoro::Task<> TavrixCmCoreCalls::cmRemoveDisconnectedConnection(int connId)
{
    co_await m_ffi.ffiBind().cmRemoveDisconnectedConnection(connId);
}

QCoro::Task<> TavrixCmCoreCalls::cmSwitchPermission(int connId, QString name, bool enabled)
{
    co_await m_ffi.ffiBind().cmSwitchPermission(connId, name, enabled);
}

QCoro::Task<> TavrixCmCoreCalls::cmSwitchBack(int connId)
{
    co_await m_ffi.ffiBind().cmSwitchBack(connId);
}

QCoro::Task<> TavrixCmCoreCalls::cmElevatePortable(int connId)
{
    co_await m_ffi.ffiBind().cmElevatePortable(connId);
}

QCoro::Task<> TavrixCmCoreCalls::cmHandleIncomingVoiceCall(int id, bool accept)
{
    co_await m_ffi.ffiBind().cmHandleIncomingVoiceCall(id, accept);
}

QCoro::Task<> TavrixCmCoreCalls::cmCloseVoiceCall(int id)
{
    co_await m_ffi.ffiBind().cmCloseVoiceCall(id);
}

QCoro::Task<> TavrixCmCoreCalls::cmCheckClickTime(int connId)
{
    co_await m_ffi.ffiBind().cmCheckClickTime(connId);
}

QCoro::Task<double> TavrixCmCoreCalls::cmGetClickTime()
{
    co_return co_await m_ffi.ffiBind().cmGetClickTime();
}

QCoro::Task<> TavrixCmCoreCalls::mainStartService()
{
    co_await m_ffi.ffiBind().mainStartService();
}

bool TavrixCmCoreCalls::cmCanElevate()
{
    return m_ffi.ffiBind().cmCanElevate();
}

QString TavrixCmCoreCalls::mainGetLocalOption(const QString& key)
{
    return m_ffi.ffiBind().mainGetLocalOption(key);
}

QString TavrixCmCoreCalls::mainSupportedPrivacyModeImpls()
{
    return m_ffi.ffiBind().mainSupportedPrivacyModeImpls();
}

QString TavrixCmCoreCalls::mainGetBuildinOption(const QString& key)
{
    return m_ffi.ffiBind().mainGetBuildinOption(key);
}
