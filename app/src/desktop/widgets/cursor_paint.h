// Draws the peer's cursor where the peer's cursor is, when the page shows the remote cursor.
#pragma once

#include "common/observable.h"

#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <memory>
#include <optional>

class FFI;

class CursorPaint : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        double cursorX = 0; // the cursor model's position and display origin
        double cursorY = 0;
        double originX = 0;
        double originY = 0;
        std::optional<QPointF> hotspot; // set while the model has a cursor image
        double canvasX = 0;
        double canvasY = 0;
        double scale = 1;
        double scrollX = 0;
        double scrollY = 0;
        bool original = false;  // the canvas's last view style is "original"
        bool scrollbar = false; // its scroll style is the scroll-bar one
        std::optional<QRectF> displaysRect;
        bool zoomCursor = false;
    };
    struct Placement {
        QPointF position;
        double painterScale = 1;
    };

    // None when the displays rectangle is missing in the "original" scroll-bar case (logged).
    static std::optional<Placement> place(const Inputs& in);

    CursorPaint(std::weak_ptr<FFI> ffi, Observable<bool>& zoomCursor, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::weak_ptr<FFI> m_ffi;
    QPointer<QObject> m_window; // the session's window instance; nothing is painted once it is gone
    Observable<bool>& m_zoomCursor;
};
