/*
 * Paints the remote cursor over the canvas. The cursor and canvas models and the zoom setting each
 * trigger a repaint; paintEvent then copies their current values into a plain Inputs, and place
 * turns these into a position and a painter scale without touching any widget. The session is held
 * weakly, so painting simply stops when it or its window is gone.
 */
#include "desktop/widgets/cursor_paint.h"

#include "desktop/widgets/image_painter.h"
#include "models/canvas_model.h"
#include "models/cursor_model.h"
#include "models/ffi.h"
#include "models/ffi_model.h"

#include <QDebug>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

std::optional<CursorPaint::Placement> CursorPaint::place(const Inputs& in)
{
    const QPointF hot = in.hotspot.value_or(QPointF(0, 0));
    double cx = in.canvasX;
    double cy = in.canvasY;
    if (in.original && in.scrollbar) {
        // Checked before the offsets are looked at, so a missing rectangle gives no placement even
        // when neither offset is negative.
        if (!in.displaysRect) {
            qDebug().noquote() << "unreachable! The displays rect is null.";
            return std::nullopt;
        }
        // A negative offset means the display is wider than the view, and the scroll fraction then
        // decides it: a width of 2000 at scale 1 with scrollX 0.25 gives -500. An offset of zero
        // or more is kept.
        if (cx < 0)
            cx = -(in.displaysRect->width() * in.scale) * in.scrollX;
        if (cy < 0)
            cy = -(in.displaysRect->height() * in.scale) * in.scrollY;
    }
    Placement placement;
    if (in.zoomCursor || in.original) {
        // The position is in units before scaling, so the canvas offset is divided by the scale,
        // which must not be zero. With cursor 100, origin and hotspot 0, scale 0.5 and offset 20
        // it is 140, which lands on pixel 70 once scaled.
        placement.painterScale = in.scale;
        placement.position = QPointF(in.cursorX - in.originX - hot.x() + cx / in.scale,
                                     in.cursorY - in.originY - hot.y() + cy / in.scale);
    } else {
        // The scale goes into the position and painterScale stays 1, so the image keeps its own
        // size. The same numbers give 100 * 0.5 + 20 = 70 directly.
        placement.position = QPointF((in.cursorX - in.originX - hot.x()) * in.scale + cx,
                                     (in.cursorY - in.originY - hot.y()) * in.scale + cy);
    }
    return placement;
}

CursorPaint::CursorPaint(std::weak_ptr<FFI> ffi, Observable<bool>& zoomCursor, QWidget* parent)
    : QWidget(parent), m_ffi(std::move(ffi)), m_zoomCursor(zoomCursor)
{
    // If the session is already gone here, the window pointer stays null and paintEvent draws
    // nothing.
    if (const auto session = m_ffi.lock())
        m_window = session->environment().lifetimeOwner;
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Nothing here takes these callbacks back when the widget is destroyed, so they must not hold
    // a bare this; a late call finds the pointer null and does nothing.
    const QPointer<CursorPaint> self(this);
    const auto repaint = [self] {
        if (self)
            self->update();
    };
    if (const auto session = m_ffi.lock()) {
        session->cursorModel().addObserver(repaint);
        session->canvasModel().addObserver(repaint);
    }
    m_zoomCursor.listen([repaint](const bool&) { repaint(); });
}

void CursorPaint::paintEvent(QPaintEvent*)
{
    // The locked pointer is kept for the whole paint, because the model references and the image
    // pointer below reach into the session.
    const auto ffi = m_ffi.lock();
    if (!ffi || m_window.isNull())
        return;
    const CursorModel& cursor = ffi->cursorModel();
    const CanvasModel& canvas = ffi->canvasModel();
    Inputs in;
    in.cursorX = cursor.x();
    in.cursorY = cursor.y();
    in.originX = cursor.originX();
    in.originY = cursor.originY();
    if (cursor.image())
        in.hotspot = QPointF(cursor.hotx(), cursor.hoty());
    in.original = canvas.lastViewStyle().style == QLatin1String("original");
    in.canvasX = canvas.x();
    in.canvasY = canvas.y();
    in.scale = canvas.scale();
    in.scrollX = canvas.scrollX();
    in.scrollY = canvas.scrollY();
    in.scrollbar = canvas.scrollStyle() == ScrollStyle::scrollbar;
    in.displaysRect = ffi->ffiModel().rect;
    in.zoomCursor = m_zoomCursor.value();
    const std::optional<Placement> placement = place(in);
    if (!placement)
        return;
    QPainter painter(this);
    if (const std::optional<QImage>& image = cursor.image()) {
        ImagePainter{&*image, placement->position.x(), placement->position.y(), placement->painterScale}
            .paint(painter, QSizeF(size()));
        return;
    }
    // No cursor image yet: a north-west arrow of size 24, white with a soft black shadow.
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath arrow;
    const QPointF p = placement->position;
    arrow.moveTo(p + QPointF(4, 4));
    arrow.lineTo(p + QPointF(4, 22));
    arrow.lineTo(p + QPointF(9, 17));
    arrow.lineTo(p + QPointF(13, 24));
    arrow.lineTo(p + QPointF(16, 22));
    arrow.lineTo(p + QPointF(12, 16));
    arrow.lineTo(p + QPointF(19, 16));
    arrow.closeSubpath();
    painter.setPen(QPen(QColor(0, 0, 0, 160), 2));
    painter.setBrush(Qt::white);
    painter.drawPath(arrow);
}
