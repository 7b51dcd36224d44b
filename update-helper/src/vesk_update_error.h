// The failure value of every step of the helper, and the result type that carries it.
#pragma once

#include "platform/expected.h"

#include <concepts>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

namespace vesk {

// A fixed kebab-case word naming the check or step that failed. It can only be made from a
// literal at compile time, so no word is ever built at run time and none carries an OS code,
// a path or any other detail.
class ErrorWord {
public:
    template <std::size_t N> consteval ErrorWord(const char (&text)[N]) : m_text(text), m_size(N - 1) {
        bool previous_hyphen = true;
        for (std::size_t i = 0; i < N - 1; ++i) {
            const char c = text[i];
            const bool hyphen = c == '-';
            if (!hyphen && !((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
                throw "not kebab case";
            if (hyphen && previous_hyphen)
                throw "empty word part";
            previous_hyphen = hyphen;
        }
        if (previous_hyphen)
            throw "empty or trailing hyphen";
    }

    std::string_view text() const { return {m_text, m_size}; }

    friend bool operator==(ErrorWord a, ErrorWord b) { return a.text() == b.text(); }
    // Comparisons with a text at run time (a test's expectation, say); never ambiguous with the
    // compile-time conversion above.
    template <std::size_t N> friend bool operator==(ErrorWord a, const char (&b)[N]) {
        return a.text() == std::string_view(b, N - 1);
    }
    template <class S>
    requires std::same_as<S, std::string_view> || std::same_as<S, std::string>
    friend bool operator==(ErrorWord a, const S& b) { return a.text() == b; }
    friend std::ostream& operator<<(std::ostream& out, ErrorWord word) { return out << word.text(); }

private:
    const char* m_text;
    std::size_t m_size;
};

// The result of a step that can fail: its value, or the first failure's word.
template <class T> using Result = Expected<T, ErrorWord>;

} // namespace vesk
