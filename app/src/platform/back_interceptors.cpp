/*
 * Keeps the interceptors in order of registration and asks them from the back until one consumes
 * the event. Adding a name again moves it to the end, so it is then asked first.
 */
#include "platform/back_interceptors.h"

#include <algorithm>

void BackInterceptors::add(const QString& name, Interceptor interceptor)
{
    remove(name);
    m_interceptors.emplace_back(name, std::move(interceptor));
}

void BackInterceptors::remove(const QString& name)
{
    std::erase_if(m_interceptors, [&](const auto& entry) { return entry.first == name; });
}

bool BackInterceptors::contains(const QString& name) const
{
    return std::any_of(m_interceptors.begin(), m_interceptors.end(),
                       [&](const auto& entry) { return entry.first == name; });
}

bool BackInterceptors::dispatch()
{
    // A copy: an interceptor may close its dialog and so remove itself.
    const auto interceptors = m_interceptors;
    // An interceptor removed by a newer one during this walk is still asked, because the copy
    // holds it.
    for (auto it = interceptors.rbegin(); it != interceptors.rend(); ++it)
        if (it->second())
            return true;
    return false;
}
