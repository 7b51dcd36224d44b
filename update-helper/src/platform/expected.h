// A value or the reason there is none; the error types are small, copyable tags.
#pragma once

#include <cassert>
#include <optional>
#include <utility>
#include <variant>

namespace vesk {

template <class T, class E> class [[nodiscard]] Expected {
public:
    Expected(T value) : m_value(std::in_place_index<0>, std::move(value)) {}
    Expected(E error) : m_value(std::in_place_index<1>, error) {}

    bool ok() const { return m_value.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        assert(ok());
        return std::get<0>(m_value);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(m_value);
    }
    // By value, so that a range-for or a reference bound to a temporary's value does not dangle.
    T value() && {
        assert(ok());
        return std::get<0>(std::move(m_value));
    }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T operator*() && { return std::move(*this).value(); }

    E error() const {
        assert(!ok());
        return std::get<1>(m_value);
    }

private:
    std::variant<T, E> m_value;
};

template <class E> class [[nodiscard]] Expected<void, E> {
public:
    Expected() = default;
    Expected(E error) : m_error(error) {}

    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    E error() const {
        assert(!ok());
        return *m_error;
    }

private:
    std::optional<E> m_error;
};

} // namespace vesk
