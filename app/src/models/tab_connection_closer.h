// closeConnection's view of a window's tab controller.
#pragma once

#include "common/connection_closer.h"

#include <QPointer>

class DesktopTabController;
class ObjectRegistry;

// Reads the controller at each call; a controller that is gone closes nothing.
class TabConnectionCloser : public ConnectionCloser {
public:
    explicit TabConnectionCloser(DesktopTabController& controller);

    DesktopTabController* controller() const { return m_controller.data(); }

    bool isTerminal() const override;
    std::function<QCoro::Task<>()> closeWindowHook() const override;
    void closeBy(const std::optional<QString>& key) override;

private:
    QPointer<DesktopTabController> m_controller;
};

// The closer of the controller in `objects`, kept there beside it; null while the window has none.
ConnectionCloser* connectionCloserOf(ObjectRegistry& objects);
