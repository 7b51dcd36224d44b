/*
 * Runs a one-second timer from construction and rewrites the label on each tick until the count is
 * zero. A click and the expiry run the same stored action, which setAction can replace or clear at
 * any time.
 */
#include "widgets/count_down_button.h"

#include "common/dialog_services.h"
#include "widgets/dialog_button.h"

CountDownButton::CountDownButton(DialogServices& services, QString text, std::function<void()> onPressed,
                                 int submitTimeout, bool fireAtZero, QWidget* parent)
    : QPushButton(parent), m_label(services.translate(text)), m_countdownSeconds(submitTimeout),
      m_fireAtZero(fireAtZero)
{
    setObjectName(text);
    setStyleSheet(dialogButtonStyleSheet(true));
    setCursor(Qt::PointingHandCursor);
    connect(this, &QPushButton::clicked, this, [this] {
        // A copy: the action may replace itself (Reconnect turns itself off).
        if (const auto action = m_onPressed)
            action();
    });
    setAction(std::move(onPressed));
    updateLabel();
    m_timer.setInterval(kTick);
    connect(&m_timer, &QTimer::timeout, this, &CountDownButton::tick);
    m_timer.start();
}

void CountDownButton::setAction(std::function<void()> onPressed)
{
    m_onPressed = std::move(onPressed);
    setEnabled(bool(m_onPressed));
}

void CountDownButton::tick()
{
    // Reaching zero and firing are separate ticks: from 5, the fifth tick shows "(0s)" and the
    // sixth stops the timer and runs the action, if fireAtZero is set and an action is present.
    if (m_countdownSeconds > 0) {
        --m_countdownSeconds;
        updateLabel();
        return;
    }
    m_timer.stop();
    if (const auto action = m_onPressed; m_fireAtZero && action)
        action();
}

void CountDownButton::updateLabel()
{
    setText(m_label + QStringLiteral(" (") + QString::number(m_countdownSeconds) + QStringLiteral("s)"));
}
