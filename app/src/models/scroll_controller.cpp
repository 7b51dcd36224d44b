/*
 * Keeps a list of attached views and answers position questions from a lone view, falling back to
 * 0 with none or several, while a jump goes to each of them.
 */
#include "models/scroll_controller.h"

#include <algorithm>

void ScrollController::attach(Client& client)
{
    if (std::find(m_clients.begin(), m_clients.end(), &client) == m_clients.end())
        m_clients.push_back(&client);
}

void ScrollController::detach(Client& client)
{
    std::erase(m_clients, &client);
}

double ScrollController::pixels() const
{
    return hasSingleClient() ? m_clients.front()->pixels() : 0;
}

double ScrollController::maxScrollExtent() const
{
    return hasSingleClient() ? m_clients.front()->maxScrollExtent() : 0;
}

double ScrollController::extentBefore() const
{
    return hasSingleClient() ? std::max(0.0, pixels()) : 0;
}

double ScrollController::extentInside() const
{
    return hasSingleClient() ? m_clients.front()->viewportExtent() : 0;
}

double ScrollController::extentAfter() const
{
    // With pixels 300 and a maximum of 1000 this is 700; a view scrolled past its end, at 1020,
    // gives 0 instead of -20.
    return hasSingleClient() ? std::max(0.0, maxScrollExtent() - pixels()) : 0;
}

void ScrollController::jumpTo(double pixels)
{
    for (Client* client : m_clients)
        client->jumpTo(pixels);
}
