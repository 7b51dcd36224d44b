// Reports every change of the space given to the image view to the canvas and the input side,
// at most once per event-loop turn, with the latest size.
#pragma once

#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <optional>

class InputSink;

class ViewStyleUpdater : public QWidget {
    Q_OBJECT
public:
    // `updateViewStyle` is the canvas's view-style update (default arguments).
    ViewStyleUpdater(std::function<void()> updateViewStyle, InputSink& input, QWidget* child,
                     QWidget* parent = nullptr);

    QWidget* child() const { return m_child; }
    std::optional<QSizeF> lastSize() const { return m_lastSize; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void onSize(QSizeF size);

    std::function<void()> m_updateViewStyle;
    InputSink& m_input;
    QPointer<QWidget> m_child;
    std::optional<QSizeF> m_lastSize;
    bool m_updateScheduled = false;
};
