// What the account, address-book and device-group models ask of the core and the window.
#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>

class HttpService;
class QObject;
class PlatformFFI;

// UI thread only. Core calls that fail raise CoreCallError.
class AccountCore {
public:
    virtual ~AccountCore() = default;

    virtual bool isDisableAccount() = 0;
    virtual bool isDisableGroupPanel() = 0;
    virtual QString localOption(const QString& key) = 0;
    virtual QCoro::Task<> setLocalOption(QString key, QString value) = 0;
    virtual QCoro::Task<QString> apiServer() = 0;
    virtual QCoro::Task<QString> myId() = 0;
    virtual QCoro::Task<QString> uuid() = 0;
    virtual QCoro::Task<> saveGroup(QString text) = 0;
    virtual QCoro::Task<QString> loadGroup() = 0;
    virtual QCoro::Task<> clearGroup() = 0;
    virtual QCoro::Task<QString> loadAb() = 0;
    virtual QCoro::Task<> clearAb() = 0;
    virtual QString translate(const QString& text) = 0;
    // The window's HTTP service.
    virtual HttpService& http() = 0;
    // Hands {"name": name} to the window's global event handlers; not awaited.
    virtual void fire(const QString& name) = 0;
    // The window's context: guards every wait on anything but a core reply (LifetimeGuard).
    virtual QObject* lifetimeOwner() = 0;
};

// A failure's text: a core call's own form, else what().
QString accountErrorText(const std::exception& error);

// Over the window's bindings; `fire` may be empty (nothing is raised). `owner` ends no later than
// the models that use this core (the bundle's own object); null: the bindings' context.
std::unique_ptr<AccountCore> makeTavrixAccountCore(PlatformFFI& ffi, HttpService& http,
                                                   std::function<void(const QString&)> fire,
                                                   QObject* owner = nullptr);
