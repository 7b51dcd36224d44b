// The scroll position of one axis of the canvas's scroll views; the painter's views attach to it.
#pragma once

#include <vector>

// Not owning its clients; a client detaches before it goes. UI thread only.
class ScrollController {
public:
    // One attached scroll view, in pixels along this axis.
    class Client {
    public:
        virtual ~Client() = default;
        virtual double pixels() const = 0;
        virtual double maxScrollExtent() const = 0;
        virtual double viewportExtent() const = 0;
        virtual void jumpTo(double pixels) = 0;
    };

    void attach(Client& client);
    void detach(Client& client);
    bool hasClients() const { return !m_clients.empty(); }
    // The readings below need exactly one attached view; they are 0 otherwise.
    bool hasSingleClient() const { return m_clients.size() == 1; }
    double pixels() const;
    double maxScrollExtent() const;
    double extentBefore() const;
    double extentInside() const;
    double extentAfter() const;
    // Every attached view jumps there.
    void jumpTo(double pixels);

private:
    std::vector<Client*> m_clients; // not owned
};
