// A value that tells its listeners when it changes; lives on the UI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// Ends one listener's subscription when it goes or is reset; outliving the observable is harmless.
class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : m_cancel(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : m_cancel(std::exchange(other.m_cancel, {})) {}
    Subscription& operator=(Subscription&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_cancel = std::exchange(other.m_cancel, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    void reset()
    {
        if (auto cancel = std::exchange(m_cancel, {}))
            cancel();
    }
    bool active() const { return static_cast<bool>(m_cancel); }

private:
    std::function<void()> m_cancel;
};

template <typename T> class Observable {
public:
    using Listener = std::function<void(const T&)>;

    Observable() = default;
    explicit Observable(T initial) : m_value(std::move(initial)) {}
    // A copy has the value and the permanent listeners; subscriptions stay with the original.
    Observable(const Observable& other) : m_value(other.m_value) { copyListeners(other); }
    Observable& operator=(const Observable& other)
    {
        if (this != &other) {
            m_value = other.m_value;
            m_listeners = std::make_shared<Listeners>();
            copyListeners(other);
        }
        return *this;
    }
    Observable(Observable&& other) noexcept
        : m_value(std::move(other.m_value)),
          m_listeners(std::exchange(other.m_listeners, std::make_shared<Listeners>()))
    {
    }
    Observable& operator=(Observable&& other) noexcept
    {
        if (this != &other) {
            m_value = std::move(other.m_value);
            m_listeners->alive = false;
            m_listeners = std::exchange(other.m_listeners, std::make_shared<Listeners>());
        }
        return *this;
    }
    ~Observable() { m_listeners->alive = false; }

    const T& value() const { return m_value; }

    void set(T value)
    {
        if (value == m_value)
            return;
        m_value = std::move(value);
        notify();
    }

    // Stores the value even when it compares equal (equality may leave out fields); listeners hear
    // only of a change.
    void store(T value)
    {
        const bool changed = !(value == m_value);
        m_value = std::move(value);
        if (changed)
            notify();
    }

    // A listener for the observable's whole life.
    void listen(Listener listener) { add(std::move(listener), false); }

    // A listener until the returned subscription goes. One added while listeners are being told of
    // a change hears from the next change on.
    Subscription subscribe(Listener listener)
    {
        const std::uint64_t id = add(std::move(listener), true);
        return Subscription([weak = std::weak_ptr<Listeners>(m_listeners), id] {
            if (const auto listeners = weak.lock())
                listeners->remove(id);
        });
    }

    std::size_t listenerCount() const
    {
        std::size_t count = 0;
        for (const Entry& entry : m_listeners->entries)
            count += !entry.removed;
        return count;
    }

private:
    struct Entry {
        std::uint64_t id;
        bool permanent;
        bool removed;
        // On the heap, so a listener being called survives the list growing under it.
        std::unique_ptr<Listener> listener;
    };
    struct Listeners {
        std::vector<Entry> entries;
        std::uint64_t nextId = 1;
        int notifying = 0;
        bool alive = true;

        void remove(std::uint64_t id)
        {
            for (auto it = entries.begin(); it != entries.end(); ++it) {
                if (it->id != id)
                    continue;
                // Entries stay in place while a notification walks them; the outermost one sweeps.
                if (notifying > 0)
                    it->removed = true;
                else
                    entries.erase(it);
                return;
            }
        }
        void sweep()
        {
            std::erase_if(entries, [](const Entry& entry) { return entry.removed; });
        }
    };

    std::uint64_t add(Listener listener, bool removable)
    {
        const std::uint64_t id = m_listeners->nextId++;
        m_listeners->entries.push_back(
            {id, !removable, false, std::make_unique<Listener>(std::move(listener))});
        return id;
    }

    void copyListeners(const Observable& other)
    {
        for (const Entry& entry : other.m_listeners->entries) {
            if (entry.permanent && !entry.removed)
                add(*entry.listener, false);
        }
    }

    void notify()
    {
        // Held so that a listener that destroys this observable ends the round instead of a crash.
        const std::shared_ptr<Listeners> listeners = m_listeners;
        ++listeners->notifying;
        const std::size_t count = listeners->entries.size();
        for (std::size_t i = 0; i < count && listeners->alive; ++i) {
            if (listeners->entries[i].removed)
                continue;
            Listener* listener = listeners->entries[i].listener.get();
            (*listener)(m_value);
        }
        if (--listeners->notifying == 0)
            listeners->sweep();
    }

    T m_value{};
    std::shared_ptr<Listeners> m_listeners = std::make_shared<Listeners>();
};
