// The standard dialog frame: an optional title, the body inside its width limit, the buttons,
// and the keys: Escape cancels, Enter submits until Tab has been pressed, Tab moves the focus.
#pragma once

#include <QFrame>
#include <QList>
#include <QWidget>

#include <functional>

struct ThemeData;

// Takes ownership of the controls it is given.
class CustomAlertDialog : public QFrame {
    Q_OBJECT
public:
    struct Options {
        QWidget* title = nullptr;
        QWidget* content = nullptr;
        QList<QWidget*> actions; // left to right; none: no button row
        int contentMaxWidth = 500;
        std::function<void()> onSubmit; // Enter
        std::function<void()> onCancel; // Escape
    };

    CustomAlertDialog(Options options, bool dark, QWidget* parent = nullptr);

    bool tabPressed() const { return m_tabPressed; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // True when the key is consumed.
    bool handleKey(QKeyEvent* event);
    void focusNextInScope();

    std::function<void()> m_onSubmit;
    std::function<void()> m_onCancel;
    const ThemeData* m_theme; // one of the two built-in themes
    bool m_tabPressed = false;
};
