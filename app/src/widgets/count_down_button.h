// A dialog button that counts seconds down in its label, "OK (5s)", and may run its action by
// itself once the count has reached zero.
#pragma once

#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <functional>

class DialogServices;

// The timer stops with the button.
class CountDownButton : public QPushButton {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kTick{1};

    // `text` is a translation key; without an action the button is disabled.
    CountDownButton(DialogServices& services, QString text, std::function<void()> onPressed,
                    int submitTimeout, bool fireAtZero, QWidget* parent = nullptr);

    int countdownSeconds() const { return m_countdownSeconds; }
    bool running() const { return m_timer.isActive(); }
    // Turns the action off (the button shows disabled) or on again.
    void setAction(std::function<void()> onPressed);

    // One second has passed.
    void tick();

private:
    void updateLabel();

    QString m_label;
    std::function<void()> m_onPressed;
    int m_countdownSeconds;
    bool m_fireAtZero;
    QTimer m_timer;
};
