// A queue of events consumed strictly one after another on a 100 ms timer.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <deque>
#include <memory>

// One event: a type and a data map; consume() runs the handling of its type.
class BaseEvent {
public:
    BaseEvent(QString type, nlohmann::ordered_json data) : m_type(std::move(type)), m_data(std::move(data)) {}
    virtual ~BaseEvent() = default;

    const QString& type() const { return m_type; }
    const nlohmann::ordered_json& data() const { return m_data; }
    virtual QCoro::Task<> consume() = 0;

private:
    QString m_type;
    nlohmann::ordered_json m_data;
};

// UI thread only; owned by the model that feeds it. Runs from onReady() to close(). While events are
// consumed it holds no timer; events appended meanwhile are consumed in the same run. A failure of one
// event is logged and the run goes on, and the timer always starts again after a run.
class BaseEventLoop : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kTick{100};

    explicit BaseEventLoop(QObject* parent = nullptr) : QObject(parent) {}

    void pushEvent(std::shared_ptr<BaseEvent> event) { m_events.push_back(std::move(event)); }
    void onReady();
    void close();
    bool timerRunning() const { return m_timer != nullptr; }
    std::size_t pendingCount() const { return m_events.size(); }

protected:
    virtual QCoro::Task<> onPreConsume(BaseEvent&) { co_return; }
    virtual QCoro::Task<> onEventsClear() { co_return; }

private:
    void startTimer();
    void onTick();
    QCoro::Task<> consumeAll();

    std::deque<std::shared_ptr<BaseEvent>> m_events;
    QTimer* m_timer = nullptr; // owned (child); none while events are consumed or after close()
    bool m_closed = false;
};
