// The view that holds a session view's keyboard focus and hands every key to the input side.
#pragma once

#include <QWidget>

#include <functional>

class InputSink;

// Takes the focus when shown; every key, Tab and Backtab included, goes to the sink and travels no further.
class RawKeyFocusScope : public QWidget {
    Q_OBJECT
public:
    RawKeyFocusScope(InputSink& input, std::function<void(bool focused)> onFocusChange, QWidget* child,
                     QWidget* parent = nullptr);

    QWidget* child() const { return m_child; }

protected:
    bool event(QEvent* event) override;
    bool focusNextPrevChild(bool) override { return false; }
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    InputSink& m_input;
    std::function<void(bool)> m_onFocusChange;
    QWidget* m_child; // owned (Qt child)
};
