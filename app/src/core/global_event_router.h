// Routes the decoded global events of one window instance to the handlers registered for their
// name, and to the single fallback callback when none takes them.
#pragma once

#include <nlohmann/json.hpp>

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

// A global event: a JSON object whose "name" selects its handlers.
using GlobalEvent = nlohmann::ordered_json;
// Completes when the event is handled; may throw (the event is then logged and dropped).
using GlobalEventHandler = std::function<QCoro::Task<void>(const GlobalEvent&)>;

// Owned by PlatformFFI through a shared pointer, which each event's task also holds, so a task
// that outlives its instance stays safe. UI thread only; the registry has no lock.
class GlobalEventRouter {
public:
    // Logs "registerEventHandler <name> <tag>". False (and nothing changes) when the tag is
    // taken and replace is false; a replaced handler keeps its place in the order. A registration
    // with an owner always replaces: the newest owner holds the tag.
    bool registerEventHandler(const QString& name, const QString& tag, GlobalEventHandler handler,
                              bool replace = false, const void* owner = nullptr);
    // Logs "unregisterEventHandler <name> <tag>"; nothing else happens when the tag is unknown, or
    // when `owner` is given and another owner holds the tag now.
    void unregisterEventHandler(const QString& name, const QString& tag, const void* owner = nullptr);
    // The last call wins; never cleared.
    void setEventCallback(GlobalEventHandler callback);

    // Runs every handler of the event's name in registration order, each awaited before the
    // next; true when at least one ran. Rethrows a handler's failure.
    QCoro::Task<bool> tryHandle(GlobalEvent event);

    // One event text, handled in its own task: decoded, offered to tryHandle, else to the
    // fallback. Returns at the task's first wait; an undecodable event is logged as
    // "json.decode fail(): …", a failing handler as "global event handler failed for "<name>": …".
    static QCoro::Task<void> handleEventText(std::shared_ptr<GlobalEventRouter> router, QString text);

private:
    // tryHandle over an event that outlives the task (no copy of a large event).
    QCoro::Task<bool> dispatch(const GlobalEvent& event);

    struct TaggedHandler {
        QString tag;
        GlobalEventHandler handler;
        const void* owner = nullptr;
    };
    struct Entry {
        QString name;
        std::vector<TaggedHandler> handlers; // in the order their tags were first registered
    };

    Entry* find(const QString& name);

    std::vector<Entry> m_handlersByName; // in the order names were first registered
    GlobalEventHandler m_fallbackEventCallback;
};
