// A value that tells its listeners when it changes; lives on the UI thread.
#pragma once

#include <functional>
#include <utility>
#include <vector>

template <typename T> class Observable {
public:
    using Listener = std::function<void(const T&)>;

    Observable() = default;
    explicit Observable(T initial) : m_value(std::move(initial)) {}

    const T& value() const { return m_value; }

    void set(T value)
    {
        if (value == m_value)
            return;
        m_value = std::move(value);
        for (const auto& listener : m_listeners)
            listener(m_value);
    }

    // Stores the value even when it compares equal (equality may leave out fields); listeners hear
    // only of a change.
    void store(T value)
    {
        const bool changed = !(value == m_value);
        m_value = std::move(value);
        if (changed) {
            for (const auto& listener : m_listeners)
                listener(m_value);
        }
    }

    void listen(Listener listener) { m_listeners.push_back(std::move(listener)); }

private:
    T m_value{};
    std::vector<Listener> m_listeners;
};
