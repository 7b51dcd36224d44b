/*
 * Tracks the peer's cursor for one session: its images by id, its position in peer pixels, and the
 * way local pointer moves become peer moves. Peer events enter through the update methods, which
 * store the new state and then tell the observers. Local input goes the other way: a window point
 * is mapped through the canvas offset, scale and display origin, checked against the visible area
 * and the display, stored, and sent by the input model. The parent FFI is held weakly, so
 * coroutines that touch the model after an await first check that the parent still lives.
 */
#include "models/cursor_model.h"

#include "common/checked_int.h"
#include "common/decode_image.h"
#include "models/canvas_model.h"
#include "models/cursor_event_fields.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/input_model.h"
#include "models/shared_state.h"
#include "platform/custom_cursors.h"
#include "utils/detached_task.h"

#include <QDebug>
#include <QTimer>

#include <algorithm>

namespace {

QString textField(const Json& event, const char* key)
{
    // A missing key or a value that is not text gives an empty string, which the strict number
    // readers then refuse.
    const auto it = event.find(key);
    return it != event.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// The peer's number texts, or a logged refusal.
std::optional<double> realField(const Json& event, const char* key, const char* what)
{
    const auto value = cursor_event_fields::decimalReal(textField(event, key));
    if (!value)
        qDebug().noquote() << QStringLiteral("%1: \"%2\" is not a decimal number, dropped")
                                  .arg(QLatin1String(what), QLatin1String(key));
    return value;
}

// A hot spot: a decimal number that int holds, as the system cursor takes it.
std::optional<double> hotSpotField(const Json& event, const char* key)
{
    const auto value = realField(event, key, "cursor_data");
    // Only the range is tested through int; the returned value keeps its fraction.
    if (value && !intOfReal(*value)) {
        qDebug().noquote()
            << QStringLiteral("cursor_data: \"%1\" is out of range, dropped").arg(QLatin1String(key));
        return std::nullopt;
    }
    return value;
}

std::optional<int> intField(const Json& event, const char* key)
{
    const auto value = cursor_event_fields::decimalInt(textField(event, key));
    if (!value)
        qDebug().noquote() << QStringLiteral("cursor_data: \"%1\" is not a decimal integer, dropped")
                                  .arg(QLatin1String(key));
    return value;
}

// [a, b], edges included, whichever way round.
bool within(double v, double a, double b)
{
    return v >= std::min(a, b) && v <= std::max(a, b);
}

// Stops (none) when neither coordinate lies in the rectangle, else clamps both into it.
std::optional<QPointF> confine(QPointF p, const QRectF& r)
{
    const bool xIn = within(p.x(), r.left(), r.right());
    const bool yIn = within(p.y(), r.top(), r.bottom());
    // One coordinate inside is enough to slide along an edge. In a rectangle from 0 to 100 both
    // ways, (150, 50) becomes (100, 50), while (150, 150) gives none.
    if (!xIn && !yIn)
        return std::nullopt;
    return QPointF(std::clamp(p.x(), r.left(), r.right()), std::clamp(p.y(), r.top(), r.bottom()));
}

bool inside(QPointF p, const QRectF& r)
{
    return within(p.x(), r.left(), r.right()) && within(p.y(), r.top(), r.bottom());
}

} // namespace

CursorModel::CursorModel(std::weak_ptr<FFI> parent) : m_parent(std::move(parent))
{
    // Set 3000 seconds back so that a new model does not look as if the peer had just moved the
    // mouse; isPeerControlProtected starts out false for any hold shorter than that.
    m_peerMoveTime = now() - std::chrono::seconds(3000);
}

CursorModel::Clock::time_point CursorModel::now() const
{
    if (const auto ffi = m_parent.lock(); ffi && ffi->environment().steadyNow)
        return ffi->environment().steadyNow();
    return Clock::now();
}

QCoro::Task<> CursorModel::updateCursorData(Json event)
{
    const std::weak_ptr<FFI> weak = m_parent;
    const QString id = textField(event, "id");
    const auto hotx = hotSpotField(event, "hotx");
    const auto hoty = hotSpotField(event, "hoty");
    const auto width = intField(event, "width");
    const auto height = intField(event, "height");
    // All four fields are read before this test, so one bad event logs each of its bad fields.
    if (!hotx || !hoty || !width || !height)
        co_return;
    QString why;
    const std::string colors = textField(event, "colors").toStdString();
    auto rgba = cursor_event_fields::colors(colors, *width, *height, &why);
    if (!rgba) {
        qDebug().noquote() << "cursor_data " + id + " dropped: " + why;
        co_return;
    }
    auto decoding = decodeImageFromPixels(*rgba, *width, *height);
    std::optional<QImage> image = co_await std::move(decoding);
    // The session may have closed during the decoding, taking this model with it, so no member may
    // be touched before this check.
    if (weak.expired() || !image)
        co_return;
    QImage pixels(reinterpret_cast<const uchar*>(rgba->constData()), *width, *height, *width * 4,
                  QImage::Format_RGBA8888);
    // The QImage built above only borrows the bytes of rgba, which die with this coroutine; copy()
    // gives the stored cursor its own memory.
    pixels = image->format() == QImage::Format_RGBA8888 ? *image : pixels.copy();
    m_dataById.insert(
        id, std::make_shared<CursorData>(m_peerId, id, pixels, CursorData::bgraOf(pixels), *hotx, *hoty));
    m_imagesById.remove(id); // the old image of that id goes first
    m_imagesById.insert(id, CursorImageEntry{*image, *hotx, *hoty});
    updateCursorId();
}

void CursorModel::updateCursorId(const Json& /*event*/)
{
    m_currentData = m_dataById.value(m_id);
    const auto it = m_imagesById.constFind(m_id);
    // Without a decoded image under m_id the previous image and hot spot stay in place and the
    // observers are not told.
    if (it == m_imagesById.constEnd()) {
        qDebug().noquote() << "WARNING: updateCursorId " + m_id + ", cache is " +
                                  (m_currentData ? "not null" : "null") + ". without notifyListeners()";
        return;
    }
    m_image = it->image;
    m_hotx = it->hotx;
    m_hoty = it->hoty;
    // The new image is already stored at this point, so an observer that throws costs only the
    // rest of the notifications and does not break the caller.
    try {
        notifyObservers();
    } catch (const std::exception& error) {
        qDebug().noquote() << "WARNING: updateCursorId " + m_id + ", without notifyListeners(). " +
                                  QString::fromUtf8(error.what());
    }
}

QCoro::Task<> CursorModel::updateCursorPosition(Json event, QString peerId)
{
    const auto x = realField(event, "x", "cursor_position");
    const auto y = realField(event, "y", "cursor_position");
    if (!x || !y)
        co_return;
    // Positions reported within the grace period still move the cursor, but do not count as the
    // peer taking over the mouse.
    if (!isConnIn2Secs()) {
        m_localHasMouse = false;
        m_peerMoveTime = now();
    }
    m_x = *x;
    m_y = *y;
    if (const auto ffi = m_parent.lock(); ffi && ffi->environment().registry) {
        try {
            // No state registered for this peer is an accepted case; the position update goes on
            // to the observers.
            RemoteCursorMovedState::find(*ffi->environment().registry, peerId).set(true);
        } catch (const ObjectNotFound&) {
        }
    }
    notifyObservers();
}

bool CursorModel::isConnIn2Secs()
{
    // This query has a side effect: its first call starts the grace period, and clear() resets it
    // so that the next position starts a new one.
    if (!m_firstPositionTime) {
        m_firstPositionTime = now();
        return true;
    }
    return std::chrono::duration_cast<std::chrono::seconds>(now() - *m_firstPositionTime) < kConnectionGrace;
}

bool CursorModel::isPeerControlProtected() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(now() - m_peerMoveTime) < kPeerControlHold;
}

void CursorModel::updateDisplayOrigin(double x, double y, bool updateCursorPos)
{
    m_originX = x;
    m_originY = y;
    const auto ffi = m_parent.lock();
    if (updateCursorPos) {
        m_x = x + 1;
        m_y = y + 1;
        // This method is no coroutine and cannot await the send, so the move runs detached and the
        // origin change does not wait for it.
        if (ffi)
            runDetached(ffi->inputModel().moveMouse(x, y), QStringLiteral("moveMouse"));
    }
    if (ffi)
        ffi->canvasModel().resetOffset();
    notifyObservers();
}

double CursorModel::scale() const
{
    const auto ffi = m_parent.lock();
    return ffi ? ffi->canvasModel().scale() : 1.0;
}

double CursorModel::devicePixelRatio() const
{
    const auto ffi = m_parent.lock();
    return ffi ? ffi->canvasModel().devicePixelRatio() : 1.0;
}

QPointF CursorModel::peerPoint(QPointF local, double adjustY) const
{
    const auto ffi = m_parent.lock();
    const double cx = ffi ? ffi->canvasModel().x() : 0;
    const double cy = ffi ? ffi->canvasModel().y() : 0;
    const double s = ffi ? ffi->canvasModel().scale() : 1;
    // Undoes the canvas placement, then adds the display's origin. With the canvas at (100, 50),
    // scale 0.5, origin (1920, 0) and no adjustY, the local point (300, 200) becomes (200 / 0.5 +
    // 1920, 150 / 0.5) = (2320, 300).
    return {(local.x() - cx) / s + m_originX, (local.y() - cy - adjustY) / s + m_originY};
}

QRectF CursorModel::getVisibleRect() const
{
    const auto ffi = m_parent.lock();
    const double cx = ffi ? ffi->canvasModel().x() : 0;
    const double cy = ffi ? ffi->canvasModel().y() : 0;
    const double s = ffi ? ffi->canvasModel().scale() : 1;
    const QSizeF size = ffi ? ffi->canvasModel().getSize() : QSizeF();
    // The window's area in peer pixels, by the same mapping as peerPoint without adjustY. A canvas
    // at (-100, -50) with scale 0.5 and origin (0, 0) shows an 800 x 600 view from (200, 100),
    // sized 1600 x 1200.
    return QRectF(m_originX - cx / s, m_originY - cy / s, size.width() / s, size.height() / s);
}

std::optional<QPointF> CursorModel::getRemotePosInRect(QPointF local) const
{
    const auto ffi = m_parent.lock();
    const QPointF p = peerPoint(local, ffi ? ffi->canvasModel().getAdjustY() : 0);
    if (!inside(p, getVisibleRect()))
        return std::nullopt;
    // The view can reach beyond the display, so a visible point may still miss it. While the
    // display rectangle is unknown, visibility alone decides.
    if (ffi && ffi->ffiModel().rect && !inside(p, *ffi->ffiModel().rect))
        return std::nullopt;
    return p;
}

QCoro::Task<bool> CursorModel::move(double x, double y)
{
    if (shouldBlock(x, y)) {
        m_lastMoveBlocked = true;
        co_return false;
    }
    m_lastMoveBlocked = false;
    const auto point = getRemotePosInRect(QPointF(x, y));
    if (!point)
        co_return false;
    m_x = point->x();
    m_y = point->y();
    notifyObservers();
    auto ffi = m_parent.lock();
    if (!ffi)
        co_return true;
    auto sending = ffi->inputModel().moveMouse(m_x, m_y);
    // The strong reference is dropped before the await, so a slow send does not keep a closing
    // session alive. Nothing after the await uses the model, so no expiry check is needed here.
    ffi.reset();
    co_await std::move(sending);
    co_return true;
}

void CursorModel::moveLocal()
{
    // Puts the cursor at the peer point under the view's top left corner, in this model only;
    // nothing is sent to the peer.
    const QPointF p = peerPoint(QPointF(0, 0), 0);
    m_x = p.x();
    m_y = p.y();
    notifyObservers();
}

QCoro::Task<> CursorModel::updatePan(QPointF delta, QPointF local, bool /*touchMode*/)
{
    const std::weak_ptr<FFI> weak = m_parent;
    auto ffi = weak.lock();
    if (!ffi)
        co_return;
    const double ratio = devicePixelRatio();
    if (!m_otherWindowCoords->isEmpty() && m_windowFrame) {
        // The frame is divided by the pixel ratio to compare it with the logical local point: 1600
        // wide at ratio 2 ends at 800.
        const bool here = local.x() >= 0 && local.x() <= m_windowFrame->width() / ratio && local.y() >= 0 &&
                          local.y() <= m_windowFrame->height() / ratio;
        if (!here) {
            if (const auto other =
                    InputModel::findRemoteCoords(*m_otherWindowCoords, local.x(), local.y(), ratio)) {
                // Maps the point with the other window's own scale and origin. For local x 900,
                // relative offset 1600, ratio 2, scale 0.5 and cursor offset 0, the result is (900
                // - 800) / 0.5 = 200. This model's m_x and m_y stay as they were.
                const double px = (local.x() - other->relativeOffset.x() / ratio) / other->canvas.scale +
                                  other->cursor.offset.x();
                const double py = (local.y() - other->relativeOffset.y() / ratio) / other->canvas.scale +
                                  other->cursor.offset.y();
                auto sending = ffi->inputModel().moveMouse(px, py);
                ffi.reset();
                co_await std::move(sending);
                if (weak.expired())
                    co_return;
                notifyObservers();
                co_return;
            }
        }
    }
    const std::optional<QRectF> rect = ffi->ffiModel().rect;
    if (!rect)
        co_return;
    const double s = ffi->canvasModel().scale();
    // The delta is in logical pixels, so 10 at scale 0.5 moves the cursor 20 peer pixels. The
    // result is confined to the display first and then to the visible part; if either step gives
    // none, the pan is dropped.
    auto moved = confine(QPointF(m_x + delta.x() / s, m_y + delta.y() / s), *rect);
    if (moved)
        moved = confine(*moved, getVisibleRect());
    if (!moved)
        co_return;
    m_x = moved->x();
    m_y = moved->y();
    auto sending = ffi->inputModel().moveMouse(m_x, m_y);
    ffi.reset();
    co_await std::move(sending);
    if (weak.expired())
        co_return;
    notifyObservers();
}

void CursorModel::trySetRemoteWindowCoords()
{
    const auto ffi = m_parent.lock();
    if (!ffi)
        return;
    // The shared pointer also serves as a mark of this request: clearRemoteWindowCoords puts a new
    // list in its place, which the check after the await notices.
    auto list = m_otherWindowCoords;
    const SessionEnvironment environment = ffi->environment();
    auto fill = [weak = m_parent, list, environment] {
        runDetached(
            [](std::weak_ptr<FFI> weak, std::shared_ptr<QList<RemoteWindowCoords>> list,
               SessionEnvironment environment) -> QCoro::Task<> {
                std::optional<QRectF> frame;
                try {
                    frame = co_await InputModel::fillRemoteCoordsAndGetCurFrame(environment, list);
                } catch (const std::exception& error) {
                    qDebug().noquote() << "remote window coords dropped: " + QString::fromUtf8(error.what());
                    co_return;
                }
                // A frame that arrives after the list was replaced belongs to an earlier request
                // and must not be stored beside the new list.
                if (const auto ffi = weak.lock(); ffi && ffi->cursorModel().m_otherWindowCoords == list)
                    ffi->cursorModel().m_windowFrame = frame;
            }(weak, list, environment),
            QStringLiteral("trySetRemoteWindowCoords"));
    };
    if (environment.lifetimeOwner)
        QTimer::singleShot(0, environment.lifetimeOwner, fill);
    else
        QTimer::singleShot(0, fill);
}

void CursorModel::clearRemoteWindowCoords()
{
    m_windowFrame.reset();
    // A new list rather than an emptied one: a fill still running keeps writing to the old list,
    // which it shares, and cannot put stale windows into this one.
    m_otherWindowCoords = std::make_shared<QList<RemoteWindowCoords>>();
}

void CursorModel::disposeImages()
{
    m_imagesById.clear();
}

void CursorModel::clear()
{
    m_x = kFarAway;
    m_y = kFarAway;
    m_image.reset();
    m_firstPositionTime.reset();
    m_localHasMouse = true;
    disposeImages();
    const auto ffi = m_parent.lock();
    CustomCursors* cursors =
        ffi && ffi->environment().registry ? ffi->environment().registry->tryFind<CustomCursors>() : nullptr;
    // Looping over a copy keeps the iteration valid even if m_registeredKeys changes while cursors
    // are being deleted.
    const QSet<QString> keys = m_registeredKeys;
    for (const QString& key : keys) {
        qDebug().noquote() << "deleting cursor with key " + key;
        if (cursors)
            cursors->deleteCursor(key);
    }
    m_currentData.reset();
    m_dataById.clear();
}

QCoro::Task<> initializeCursorAndCanvas(std::shared_ptr<FFI> ffi)
{
    const std::optional<QRectF> rect = ffi->ffiModel().rect;
    // An unknown display rectangle counts as origin (0, 0). The mouse move this starts runs
    // detached, so the task finishes without waiting for it.
    ffi->cursorModel().updateDisplayOrigin(rect ? rect->left() : 0, rect ? rect->top() : 0, true);
    co_return;
}
