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

    void listen(Listener listener) { m_listeners.push_back(std::move(listener)); }

private:
    T m_value{};
    std::vector<Listener> m_listeners;
};
