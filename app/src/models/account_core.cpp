/*
 * Implements the account interface as a thin layer over one window's bindings. Calls about
 * options, ids, groups and address books go to the core binding, which is looked up through the
 * PlatformFFI on each use. Translation goes through the option helpers, and events go to the
 * callback given at construction. The object owns neither the bindings, the HTTP service nor the
 * owner object, so all three have to outlive it.
 */
#include "models/account_core.h"

#include "core/platform_ffi.h"
#include "generated_bridge/core_call_error.h"
#include "generated_bridge/tavrix_impl.h"
#include "utils/option_helpers.h"

namespace {

class TavrixAccountCore final : public AccountCore {
public:
    TavrixAccountCore(PlatformFFI& ffi, HttpService& http, std::function<void(const QString&)> fire,
                      QObject* owner)
        : m_ffi(ffi), m_options(ffi), m_http(http), m_fire(std::move(fire)),
          m_owner(owner ? owner : ffi.context())
    {
    }

    bool isDisableAccount() override { return core().isDisableAccount(); }
    bool isDisableGroupPanel() override { return core().isDisableGroupPanel(); }
    QString localOption(const QString& key) override { return core().mainGetLocalOption(key); }
    // Key and value are taken by copy because the coroutine can suspend while the caller's own
    // strings go away.
    QCoro::Task<> setLocalOption(QString key, QString value) override
    {
        co_await core().mainSetLocalOption(key, value);
    }
    QCoro::Task<QString> apiServer() override { co_return co_await core().mainGetApiServer(); }
    QCoro::Task<QString> myId() override { co_return co_await core().mainGetMyId(); }
    QCoro::Task<QString> uuid() override { co_return co_await core().mainGetUuid(); }
    QCoro::Task<> saveGroup(QString text) override { co_await core().mainSaveGroup(text); }
    QCoro::Task<QString> loadGroup() override { co_return co_await core().mainLoadGroup(); }
    QCoro::Task<> clearGroup() override { co_await core().mainClearGroup(); }
    QCoro::Task<QString> loadAb() override { co_return co_await core().mainLoadAb(); }
    QCoro::Task<> clearAb() override { co_await core().mainClearAb(); }
    QString translate(const QString& text) override { return m_options.translate(text); }
    HttpService& http() override { return m_http; }
    QObject* lifetimeOwner() override { return m_owner; }
    void fire(const QString& name) override
    {
        // Calling an empty std::function throws std::bad_function_call, so a missing callback
        // turns the event into a no-op.
        if (m_fire)
            m_fire(name);
    }

private:
    TavrixImpl& core() const { return m_ffi.ffiBind(); }

    PlatformFFI& m_ffi;
    OptionHelpers m_options;
    HttpService& m_http;
    std::function<void(const QString&)> m_fire;
    QObject* m_owner;
};

} // namespace

QString accountErrorText(const std::exception& error)
{
    // The pointer form of dynamic_cast gives null for other exception types instead of throwing,
    // so those drop through to what().
    if (const auto* core = dynamic_cast<const CoreCallError*>(&error))
        return core->toString();
    return QString::fromUtf8(error.what());
}

std::unique_ptr<AccountCore> makeTavrixAccountCore(PlatformFFI& ffi, HttpService& http,
                                                   std::function<void(const QString&)> fire, QObject* owner)
{
    return std::make_unique<TavrixAccountCore>(ffi, http, std::move(fire), owner);
}
