/*
 * Implements the toolbar's core interface by forwarding to the bindings object, which it holds by
 * reference. Plain reads return at once, while the coroutine methods await the matching call and
 * hand on its result or exception. The object keeps no state of its own, so every read goes to the
 * core again.
 */
#include "widgets/toolbar/toolbar_core_calls.h"

#include "common/option_rules.h"
#include "generated_bridge/tavrix_impl.h"

namespace {

class TavrixToolbarCoreCalls final : public ToolbarCoreCalls {
public:
    explicit TavrixToolbarCoreCalls(TavrixImpl& core) : m_core(core) {}

    QString getLocalFlutterOption(const QString& key) override { return m_core.getLocalFlutterOption(key); }
    // The strings are taken by value so that they live in the coroutine frame; a reference could
    // dangle while the call is suspended.
    QCoro::Task<> setLocalFlutterOption(QString key, QString value) override
    {
        co_await m_core.setLocalFlutterOption(key, value);
    }
    QString mainGetLocalOption(const QString& key) override { return m_core.mainGetLocalOption(key); }
    QCoro::Task<> mainSetLocalOption(QString key, QString value) override
    {
        co_await m_core.mainSetLocalOption(key, value);
    }
    bool mainGetLocalBoolOptionSync(const QString& key) override
    {
        // Reads the same text as mainGetLocalOption; option2bool gets the key as well as the text
        // to decide the answer.
        return option2bool(key, m_core.mainGetLocalOption(key));
    }
    QCoro::Task<std::optional<bool>> sessionGetToggleOption(QUuid sessionId, QString name) override
    {
        // An empty optional is passed on as it is, so the caller can tell "no answer" from false.
        co_return co_await m_core.sessionGetToggleOption(sessionId, name);
    }
    QCoro::Task<> sessionToggleOption(QUuid sessionId, QString name) override
    {
        co_await m_core.sessionToggleOption(sessionId, name);
    }
    QCoro::Task<std::optional<QString>> sessionGetOption(QUuid sessionId, QString name) override
    {
        co_return co_await m_core.sessionGetOption(sessionId, name);
    }
    QCoro::Task<> sessionPeerOption(QUuid sessionId, QString name, QString value) override
    {
        co_await m_core.sessionPeerOption(sessionId, name, value);
    }
    QCoro::Task<> sessionInputString(QUuid sessionId, QString text) override
    {
        co_await m_core.sessionInputString(sessionId, text);
    }

private:
    // Not owned; it must outlive this object and its unfinished coroutines.
    TavrixImpl& m_core;
};

} // namespace

std::shared_ptr<ToolbarCoreCalls> makeTavrixToolbarCoreCalls(TavrixImpl& core)
{
    return std::make_shared<TavrixToolbarCoreCalls>(core);
}
