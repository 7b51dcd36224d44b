// What a typed character does in a list's type-ahead search, and the buffer that decides it (the
// file manager's TimeoutStringBuffer is one).
#pragma once

#include <QString>

enum class ListSearchAction { search, next };

class TypeAheadBuffer {
public:
    virtual ~TypeAheadBuffer() = default;
    virtual ListSearchAction input(const QString& character) = 0;
    virtual QString text() const = 0;
};
