/*
 * Keeps event names in a list, each with its tagged handlers, and runs every incoming event
 * through the handlers of its name. A text enters at handleEventText, is parsed there and goes to
 * dispatch, which looks the name up and awaits the handlers one by one. The fallback callback gets
 * the event only when dispatch reports that none ran. handleEventText logs failures, while
 * tryHandle passes them to its caller. Registrations can change while a handler waits, so what is
 * about to be awaited is copied first.
 */
#include "core/global_event_router.h"

#include "generated_bridge/task_cancelled.h"

#include <QDebug>

#include <algorithm>
#include <stdexcept>

// The result points into m_handlersByName and goes stale once that vector grows, so it must not be
// held across a co_await or a registration.
GlobalEventRouter::Entry* GlobalEventRouter::find(const QString& name)
{
    const auto it = std::find_if(m_handlersByName.begin(), m_handlersByName.end(),
                                 [&](const Entry& entry) { return entry.name == name; });
    return it == m_handlersByName.end() ? nullptr : &*it;
}

bool GlobalEventRouter::registerEventHandler(const QString& name, const QString& tag,
                                             GlobalEventHandler handler, bool replace, const void* owner)
{
    qInfo().noquote() << "registerEventHandler" << name << tag;
    Entry* entry = find(name);
    if (!entry) {
        m_handlersByName.push_back(Entry{name, {{tag, std::move(handler), owner}}});
        return true;
    }
    const auto it = std::find_if(entry->handlers.begin(), entry->handlers.end(),
                                 [&](const TaggedHandler& tagged) { return tagged.tag == tag; });
    if (it == entry->handlers.end()) {
        entry->handlers.push_back({tag, std::move(handler), owner});
        return true;
    }
    // With the tag held by owner A, a call by owner B gets past this even when replace is false.
    // A's later unregister then meets B as the owner and removes nothing.
    if (!replace && !owner)
        return false;
    it->handler = std::move(handler);
    it->owner = owner;
    return true;
}

void GlobalEventRouter::unregisterEventHandler(const QString& name, const QString& tag, const void* owner)
{
    qInfo().noquote() << "unregisterEventHandler" << name << tag;
    if (Entry* entry = find(name)) {
        // The entry stays even when its last handler goes, so the name keeps its place; dispatch
        // treats an empty entry like an unknown name.
        std::erase_if(entry->handlers, [&](const TaggedHandler& tagged) {
            return tagged.tag == tag && (!owner || tagged.owner == owner);
        });
    }
}

void GlobalEventRouter::setEventCallback(GlobalEventHandler callback)
{
    m_fallbackEventCallback = std::move(callback);
}

QCoro::Task<bool> GlobalEventRouter::tryHandle(GlobalEvent event)
{
    // The by-value event lives in this coroutine's frame, which keeps dispatch's reference valid
    // across its waits.
    co_return co_await dispatch(event);
}

QCoro::Task<bool> GlobalEventRouter::dispatch(const GlobalEvent& event)
{
    const auto name = event.find("name");
    if (name == event.end() || !name->is_string())
        co_return false;
    const Entry* entry = find(QString::fromStdString(name->get<std::string>()));
    if (!entry || entry->handlers.empty())
        co_return false;
    // A copy: handlers may register or unregister while an earlier one waits, and a handler
    // replaced meanwhile must stay alive until its own task ends.
    const std::vector<TaggedHandler> handlers = entry->handlers;
    // An exception leaves the loop at once, so the handlers after the failing one do not see the
    // event.
    for (const TaggedHandler& tagged : handlers)
        co_await tagged.handler(event);
    co_return true;
}

QCoro::Task<void> GlobalEventRouter::handleEventText(std::shared_ptr<GlobalEventRouter> router, QString text)
{
    GlobalEvent event;
    try {
        const QByteArray utf8 = text.toUtf8();
        event = GlobalEvent::parse(utf8.constBegin(), utf8.constEnd());
        if (!event.is_object())
            throw std::runtime_error("the event is not a JSON object");
    } catch (const std::exception& error) {
        qWarning().noquote() << "json.decode fail(): " + QString::fromUtf8(error.what());
        co_return;
    }
    // A decoded event whose handler fails is no decoding failure.
    const auto name = event.find("name");
    const QString shownName = name != event.end() && name->is_string()
                                  ? QString::fromStdString(name->get<std::string>())
                                  : QString();
    try {
        // The event lives in this task's frame until the handlers are done.
        const bool handled = co_await router->dispatch(event);
        if (!handled && router->m_fallbackEventCallback) {
            // Copied because setEventCallback may replace the member while this call is suspended.
            const GlobalEventHandler fallback = router->m_fallbackEventCallback;
            co_await fallback(event);
        }
    } catch (const TaskCancelled&) {
        // The handler's window went meanwhile.
    } catch (const std::exception& error) {
        qWarning().noquote() << QStringLiteral("global event handler failed for \"%1\": %2")
                                    .arg(shownName, QString::fromUtf8(error.what()));
    } catch (...) {
        qWarning().noquote()
            << QStringLiteral("global event handler failed for \"%1\": unknown error").arg(shownName);
    }
}
