/*
 * Serves the home page's queries and commands by two routes. Most methods forward straight to the
 * bindings behind m_ffi, while mainGetBoolOption, translate and canBeBlocked go through m_options,
 * which was built on the same PlatformFFI. Coroutines hand the awaited result or exception to the
 * caller; the plain methods answer before they return. No result is cached, so each call asks
 * again.
 */
#include "models/tavrix_home_core_calls.h"

#include "core/platform_ffi.h"
#include "generated_bridge/tavrix_impl.h"

QCoro::Task<QString> TavrixHomeCoreCalls::mainGetMyId()
{
    co_return co_await m_ffi.ffiBind().mainGetMyId();
}

QCoro::Task<QString> TavrixHomeCoreCalls::mainGetTemporaryPassword()
{
    co_return co_await m_ffi.ffiBind().mainGetTemporaryPassword();
}

QCoro::Task<> TavrixHomeCoreCalls::mainUpdateTemporaryPassword()
{
    co_await m_ffi.ffiBind().mainUpdateTemporaryPassword();
}

QCoro::Task<QString> TavrixHomeCoreCalls::mainGetOption(QString key)
{
    co_return co_await m_ffi.ffiBind().mainGetOption(key);
}

// Goes through the option helper, not the binding, since the caller wants a bool and mainGetOption
// gives the option's text.
QCoro::Task<bool> TavrixHomeCoreCalls::mainGetBoolOption(QString key)
{
    co_return co_await m_options.mainGetBoolOption(key);
}

QCoro::Task<QString> TavrixHomeCoreCalls::mainGetError()
{
    co_return co_await m_ffi.ffiBind().mainGetError();
}

QCoro::Task<QString> TavrixHomeCoreCalls::mainGetConnectStatus()
{
    co_return co_await m_ffi.ffiBind().mainGetConnectStatus();
}

QCoro::Task<bool> TavrixHomeCoreCalls::mainIsUsingPublicServer()
{
    co_return co_await m_ffi.ffiBind().mainIsUsingPublicServer();
}

QCoro::Task<QString> TavrixHomeCoreCalls::mainGetCommon(QString key)
{
    co_return co_await m_ffi.ffiBind().mainGetCommon(key);
}

QCoro::Task<bool> TavrixHomeCoreCalls::optionSynced()
{
    co_return co_await m_ffi.ffiBind().optionSynced();
}

// Synchronous from here to translate: the caller is held until the answer is there, so no await is
// needed.
bool TavrixHomeCoreCalls::isIncomingOnly()
{
    return m_ffi.ffiBind().isIncomingOnly();
}

bool TavrixHomeCoreCalls::isOutgoingOnly()
{
    return m_ffi.ffiBind().isOutgoingOnly();
}

bool TavrixHomeCoreCalls::isCustomClient()
{
    return m_ffi.ffiBind().isCustomClient();
}

bool TavrixHomeCoreCalls::isDisableSettings()
{
    return m_ffi.ffiBind().isDisableSettings();
}

bool TavrixHomeCoreCalls::isDisableInstallation()
{
    return m_ffi.ffiBind().isDisableInstallation();
}

bool TavrixHomeCoreCalls::isDisableAccount()
{
    return m_ffi.ffiBind().isDisableAccount();
}

bool TavrixHomeCoreCalls::pluginFeatureIsEnabled()
{
    return m_ffi.ffiBind().pluginFeatureIsEnabled();
}

bool TavrixHomeCoreCalls::mainIsInstalled()
{
    return m_ffi.ffiBind().mainIsInstalled();
}

bool TavrixHomeCoreCalls::mainIsInstalledLowerVersion()
{
    return m_ffi.ffiBind().mainIsInstalledLowerVersion();
}

// The bool is the binding's own result, passed on unchanged; the same holds for mainUpdateMe.
bool TavrixHomeCoreCalls::mainGotoInstall()
{
    return m_ffi.ffiBind().mainGotoInstall();
}

bool TavrixHomeCoreCalls::mainUpdateMe()
{
    return m_ffi.ffiBind().mainUpdateMe();
}

QString TavrixHomeCoreCalls::mainGetBuildinOption(const QString& key)
{
    return m_ffi.ffiBind().mainGetBuildinOption(key);
}

QString TavrixHomeCoreCalls::translate(const QString& name)
{
    return m_options.translate(name);
}

// A coroutine again, unlike its neighbours, because the helper's answer must be awaited.
QCoro::Task<bool> TavrixHomeCoreCalls::canBeBlocked()
{
    co_return co_await m_options.canBeBlocked();
}
