// The observable-model base: observers are told after a change. UI thread only.
#pragma once

#include <functional>
#include <vector>

class ChangeNotifier {
public:
    using Observer = std::function<void()>;

    // Observers live as long as the model; there is no removal.
    void addObserver(Observer observer) { m_observers.push_back(std::move(observer)); }

    void notifyObservers() const
    {
        // A copy: an observer may add another.
        const auto observers = m_observers;
        for (const auto& observer : observers)
            observer();
    }

protected:
    ChangeNotifier() = default;
    ~ChangeNotifier() = default;

private:
    std::vector<Observer> m_observers;
};
