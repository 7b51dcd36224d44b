// Starts the host executable as the tray and waits for its confirmation line.
#pragma once

#include "utils/deferred_runner.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

// Owned by the home page; UI thread only. Each start() makes one process, which this object owns:
// a process still running after the wait is left running until it ends or this object goes.
class TrayHandOver : public QObject {
    Q_OBJECT
public:
    static constexpr int kWaitMs = 5000;
    static constexpr const char* kReadyLine = "PELLORA_TRAY_READY";

    // `onExited` runs whenever a started process exits, with any code, however late.
    TrayHandOver(DeferredRunner& clock, std::function<void()> onExited, QObject* parent = nullptr);

    // True when the process wrote the confirmation line within the wait; false when its output
    // ended without it or the wait passed. Throws std::runtime_error when the program cannot be
    // started or its output is not UTF-8.
    QCoro::Task<bool> start(QString program);

signals:
    // 1 ready, 0 not ready, -1 failed; emitted once per start.
    void settled(int outcome, QString error);

private:
    DeferredRunner& m_clock; // not owned
    std::function<void()> m_onExited;
};
