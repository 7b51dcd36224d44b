// The window's registry of named interceptors for the system's back event. The newest
// interceptor is asked first; one that answers true consumes the event.
#pragma once

#include <QString>

#include <functional>
#include <utility>
#include <vector>

// UI thread only; one per window instance.
class BackInterceptors {
public:
    using Interceptor = std::function<bool()>;

    // A second interceptor under the same name replaces the first.
    void add(const QString& name, Interceptor interceptor);
    void remove(const QString& name);
    bool contains(const QString& name) const;
    // Runs the back event through the interceptors; true when one consumed it.
    bool dispatch();

private:
    std::vector<std::pair<QString, Interceptor>> m_interceptors; // oldest first
};
