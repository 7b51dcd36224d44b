/*
 * Shows a button whose label counts down with a timer and which can run its action by itself at
 * the end. Clicks and the timer share m_onPressed and read it when they fire, so setAction can
 * swap or remove the action mid-countdown. Neither a click nor setAction itself stops the timer.
 */
#include "common/widgets/count_down_button.h"

#include "common/dialog_services.h"
#include "common/widgets/dialog_button.h"

CountDownButton::CountDownButton(DialogServices& services, QString text, std::function<void()> onPressed,
                                 int submitTimeout, bool fireAtZero, QWidget* parent)
    : QPushButton(parent), m_label(services.translate(text)), m_countdownSeconds(submitTimeout),
      m_fireAtZero(fireAtZero)
{
    setObjectName(text);
    // The outlined dialog button's look.
    DialogButtonOptions outline;
    outline.isOutline = true;
    // Built with an empty handler just to copy its style sheet, then deleted.
    QPushButton* look = dialogButton(
        services, text, [] {}, outline);
    setStyleSheet(look->styleSheet());
    delete look;
    setCursor(Qt::PointingHandCursor);
    connect(this, &QPushButton::clicked, this, [this] {
        if (m_onPressed)
            m_onPressed();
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
    if (m_countdownSeconds > 0) {
        --m_countdownSeconds;
        updateLabel();
        return;
    }
    // From 3, the ticks show 2, 1 and 0, and the fourth gets here. Stopping first keeps further
    // ticks out while the action runs.
    m_timer.stop();
    if (m_fireAtZero && m_onPressed)
        m_onPressed();
}

void CountDownButton::updateLabel()
{
    setText(m_label + QStringLiteral(" (") + QString::number(m_countdownSeconds) + QStringLiteral("s)"));
}
