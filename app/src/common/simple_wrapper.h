// A mutable box that callbacks share when they must see the same changing value.
#pragma once

#include <utility>

template <typename T> struct SimpleWrapper {
    T value;

    explicit SimpleWrapper(T initial) : value(std::move(initial)) {}
};
