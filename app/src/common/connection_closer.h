// The window's tab controller as closeConnection sees it: its tab kind, the terminal window's
// close hook, and closing a tab by key.
#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class ConnectionCloser {
public:
    virtual ~ConnectionCloser() = default;

    virtual bool isTerminal() const = 0;
    // onCloseWindowFromConnection, set by the terminal window; empty elsewhere.
    virtual std::function<QCoro::Task<>()> closeWindowHook() const = 0;
    // closeBy: the tab with `key`, or the selected tab without one.
    virtual void closeBy(const std::optional<QString>& key) = 0;
};
