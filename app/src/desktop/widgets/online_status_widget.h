// The one-line status of this computer's connection to the network: a coloured dot and a text.
#pragma once

#include "common/observable.h"
#include "utils/deferred_runner.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class HomeCoreCalls;
class QLabel;
class StateGlobal;

// Exists only inside a home page, which registered `serviceStopped` before. Polls the core once
// a second, at once first and without waiting for the poll before, and publishes the service
// status and the video connection count to the window's StateGlobal. UI thread only.
class OnlineStatusWidget : public QWidget {
    Q_OBJECT
public:
    struct Services {
        HomeCoreCalls& core;   // not owned
        DeferredRunner& clock; // not owned; lives as long as `clockOwner`
        QObject* clockOwner;   // the window's lifetime owner, which may end before this widget
        StateGlobal& state;    // not owned
        Observable<bool>& serviceStopped;
        bool incomingOnly = false;
        QString pricingUrl;
    };

    static constexpr int kPollIntervalMs = 1000;

    OnlineStatusWidget(Services services, std::function<void()> onStatusShown = {},
                       QWidget* parent = nullptr);
    ~OnlineStatusWidget() override;

    // One poll. Throws on a status that is not an object with an integer "status_num" (nothing
    // changes) or when a core call fails.
    QCoro::Task<> updateStatus();

    bool usingPublicServer() const { return m_usingPublicServer.value(); }
    QString message() const;
    bool setupHintShown() const;
    QColor dotColor() const;

private:
    void schedulePoll(std::chrono::milliseconds delay);
    void build();
    void onUsePublicServerGuide();

    Services m_services;
    std::function<void()> m_onStatusShown;
    Observable<bool> m_usingPublicServer{true};
    QPointer<QObject> m_clockOwner;
    DeferredRunner::Handle m_pollTimer = 0;
    QLabel* m_dot = nullptr;
    QLabel* m_message = nullptr;
    QLabel* m_hint = nullptr;
};
