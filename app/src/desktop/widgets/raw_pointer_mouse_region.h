// The pointer region over the peer's image: hands every pointer event to the session's input side.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class InputSink;

// Holds `child`, which fills it and lets the pointer through to the region. UI thread only; the
// sink outlives the region.
class RawPointerMouseRegion : public QWidget {
    Q_OBJECT
public:
    struct Handlers {
        std::function<void()> onEnter;
        std::function<void(QPointF lastPosition)> onExit; // Qt's leave has no position: the last seen
        std::function<void()> onPointerDown;
        // The cursor is left to the surrounding view whenever this answers true.
        std::function<bool()> viewOnly;
    };

    RawPointerMouseRegion(InputSink& input, QWidget* child, Handlers handlers, QWidget* parent = nullptr);

    QWidget* child() const { return m_child; }
    // The child's.
    QSize sizeHint() const override;
    // The cursor shown over the region (none: the surrounding one).
    void setRegionCursor(std::optional<QCursor> cursor);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyCursor();

    InputSink& m_input;
    QPointer<QWidget> m_child;
    Handlers m_handlers;
    std::optional<QCursor> m_cursor;
    QPointF m_lastPosition; // in the window's coordinates, as the edge move on exit takes it
};
