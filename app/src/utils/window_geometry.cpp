/*
 * Records where windows stand and puts them back, for the main window through the native window
 * and for sub-windows through the facility by id. A save builds a record, drops it if nothing
 * changed, and otherwise writes it after a debounce, or at once on flush; the write goes to one
 * local option per window kind and, for remote and camera windows, also to each peer the window
 * reports. A restore takes the peer's record before the local one, corrects size and offset
 * against the screens, and applies full screen or maximised state to sub-windows after a delay.
 * The last records and the pending timers share one key of kind and window id, which ties saving,
 * debouncing and writing together. The rest turns screen rectangles into JSON and back and
 * collects the screen list.
 */
#include "utils/window_geometry.h"

#include "common/frame_core_calls.h"
#include "common/lifetime_guard.h"
#include "common/state_global.h"
#include "platform/multi_window_facility.h"
#include "utils/detached_task.h"

#include <QDebug>

#include <cmath>
#include <stdexcept>

namespace {

using Json = nlohmann::ordered_json;

constexpr auto kNoWindowIdError = "Error: windowId cannot be null when saving positions for sub window";

// Windows of these kinds also store their frame under each peer they show; the other kinds have
// only the local record.
bool hasPeerRecords(WindowType kind)
{
    return kind == WindowType::RemoteDesktop || kind == WindowType::ViewCamera;
}

QString show(const std::optional<double>& value)
{
    return value ? QString::number(*value) : QStringLiteral("null");
}

QString show(const std::optional<bool>& value)
{
    return value ? (*value ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("null");
}

QString show(const std::optional<int>& value)
{
    return value ? QString::number(*value) : QStringLiteral("null");
}

// An unset flag counts as false, so a record without either flag is treated as a normal window.
bool isMaximizedOrFullscreen(const LastWindowPosition& record)
{
    return record.isMaximized.value_or(false) || record.isFullscreen.value_or(false);
}

} // namespace

WindowGeometry::WindowGeometry(Collaborators collaborators) : m_(std::move(collaborators)) {}

// The prefix keeps the records of incoming-only, outgoing-only and two-way builds apart. Changing
// one makes the frames stored under it unreachable.
QString WindowGeometry::windowFramePrefix() const
{
    if (m_.core.isIncomingOnly())
        return QStringLiteral("wm_incoming_");
    if (m_.core.isOutgoingOnly())
        return QStringLiteral("wm_outgoing_");
    return QStringLiteral("wm_");
}

// The key holds no window id, so windows of one kind share a single local record and the last one
// written wins.
QString WindowGeometry::frameKey(WindowType kind) const
{
    return windowFramePrefix() + windowTypeName(kind);
}

// Without an id the main window is meant, so the answer is true only in an instance that has no
// sub-window id itself. An explicit 0 is not recognised as the main window here.
bool WindowGeometry::isOwnWindow(std::optional<int> windowId) const
{
    return windowId.has_value() ? windowId == m_.currentWindowId : !m_.currentWindowId.has_value();
}

int WindowGeometry::ownId() const
{
    return m_.currentWindowId.value_or(MultiWindowFacility::kMainWindowId);
}

// A missing id is looked up as 0, the same mapping that saveWindowPosition uses for its key; both
// must stay alike or records are not found again.
std::optional<LastWindowPosition> WindowGeometry::lastWindowPosition(WindowType kind,
                                                                     std::optional<int> windowId) const
{
    const auto it = m_lastPositions.constFind({kind, windowId.value_or(0)});
    return it == m_lastPositions.constEnd() ? std::nullopt : std::optional(*it);
}

// A stored handle alone is not enough: the clock must also still hold it as pending.
bool WindowGeometry::hasPendingSave(WindowType kind, std::optional<int> windowId) const
{
    const auto it = m_pendingWrites.constFind({kind, windowId.value_or(0)});
    return it != m_pendingWrites.constEnd() && m_.clock.isPending(*it);
}

QCoro::Task<> WindowGeometry::saveWindowPosition(WindowType kind, std::optional<int> windowId, bool flush)
{
    const bool isMain = kind == WindowType::Main;
    if (!isMain && !windowId) {
        qWarning().noquote() << kNoWindowIdError;
        throw std::invalid_argument(kNoWindowIdError);
    }

    // A window's full-screen flag is its own: the main window saving a sub-window asks that window.
    const bool isFullscreen = (!isMain && !isOwnWindow(windowId)) ? m_.facility.isFullscreen(*windowId)
                                                                  : m_.state.fullscreen.value();
    // An incoming-only main window is not asked and is recorded as not maximised.
    bool isMaximized = false;
    if (!isMain)
        isMaximized = m_.facility.isMaximized(*windowId);
    else if (!m_.core.isIncomingOnly())
        isMaximized = m_.ownWindow->isMaximized();

    LastWindowPosition record;
    // The current frame would be that of the enlarged window, so it is not measured. If no earlier
    // record exists, offset and size stay unset, and a later restore falls back to the default
    // size and a centred window.
    if (isFullscreen || isMaximized) {
        // Keep the normal frame from before.
        if (const auto stored =
                LastWindowPosition::loadFromString(m_.core.getLocalFlutterOption(frameKey(kind)))) {
            // Offset and size are each taken over only as a complete pair, so a half-filled record
            // never yields a mixed frame.
            if (stored->offsetWidth && stored->offsetHeight) {
                record.offsetWidth = stored->offsetWidth;
                record.offsetHeight = stored->offsetHeight;
            }
            if (stored->width && stored->height) {
                record.width = stored->width;
                record.height = stored->height;
            }
        }
    } else if (!isMain) {
        QRectF frame;
        try {
            frame = m_.facility.getFrame(*windowId);
        } catch (const MultiWindowError&) {
            qWarning().noquote()
                << QStringLiteral("Failed to get frame of window %1, it may be hidden").arg(*windowId);
            // Leaving here keeps the last good record and a write already scheduled for it.
            co_return;
        }
        record.offsetWidth = frame.left();
        record.offsetHeight = frame.top();
        record.width = frame.width();
        record.height = frame.height();
    } else {
        const QPointF position = m_.ownWindow->position();
        const QSizeF size = m_.ownWindow->size();
        record.offsetWidth = position.x();
        record.offsetHeight = position.y();
        record.width = size.width();
        record.height = size.height();
    }

    // Windows parks minimised windows at -32000, -32000, for example; 32000 exceeds the limit of
    // 10000, so such a position does not replace the last good record. A record without an offset
    // passes.
    if (record.offsetWidth && record.offsetHeight &&
        (std::abs(*record.offsetWidth) > kMaxSavedOffset ||
         std::abs(*record.offsetHeight) > kMaxSavedOffset)) {
        qWarning().noquote() << QStringLiteral("Invalid position: Offset(%1, %2), ignore saving position")
                                    .arg(*record.offsetWidth)
                                    .arg(*record.offsetHeight);
        co_return;
    }
    record.isMaximized = isMaximized;
    record.isFullscreen = isFullscreen;

    const SaveKey key{kind, windowId.value_or(0)};
    const auto last = m_lastPositions.constFind(key);
    // Four cases follow. Unchanged with nothing pending: done, even on flush, since the record was
    // already handed to a write. Unchanged but pending: a flush writes now, a plain save lets the
    // running timer finish. Changed: a flush writes now, a plain save restarts the timer.
    const bool isNew = last == m_lastPositions.constEnd() || !(*last == record);
    const bool pending = hasPendingSave(kind, windowId);
    if (!isNew && !pending)
        co_return;
    m_lastPositions.insert(key, record);
    if (flush) {
        // The timer must go before the direct write, or the same record would be written a second
        // time when it fires.
        if (pending)
            m_.clock.cancel(m_pendingWrites.take(key));
        co_await write(kind, windowId);
    } else if (isNew) {
        startDebouncedWrite(key, kind, windowId);
    }
}

void WindowGeometry::startDebouncedWrite(SaveKey key, WindowType kind, std::optional<int> windowId)
{
    // Each change cancels the timer before it, so dragging a window leads to one write, 1000 ms
    // after the last change.
    if (const auto it = m_pendingWrites.constFind(key); it != m_pendingWrites.constEnd())
        m_.clock.cancel(*it);
    m_pendingWrites.insert(key, m_.clock.schedule(kSaveDebounce, [this, key, kind, windowId] {
        // The handle is removed first so that a save arriving during the write sees nothing
        // pending and can schedule its own timer. The write reads the newest record from the map,
        // not one captured when the timer started.
        m_pendingWrites.remove(key);
        runDetached(write(kind, windowId), QStringLiteral("Failed to save window position:"));
    }));
}

QCoro::Task<> WindowGeometry::write(WindowType kind, std::optional<int> windowId)
{
    // This is a copy, so a save that arrives while the task is suspended does not change what goes
    // to the peers further down.
    const auto found = lastWindowPosition(kind, windowId);
    if (!found)
        co_return;
    const LastWindowPosition record = *found;
    qInfo().noquote() << QStringLiteral(
                             "Saving frame: %1: %2/%3, offset:%4/%5, isMaximized:%6, isFullscreen:%7")
                             .arg(show(windowId), show(record.width), show(record.height),
                                  show(record.offsetWidth), show(record.offsetHeight),
                                  show(record.isMaximized), show(record.isFullscreen));
    const QString key = frameKey(kind);
    co_await m_.core.setLocalFlutterOption(key, record.toJson());

    if (!hasPeerRecords(kind) || !windowId)
        co_return;
    QString peers;
    // The call below waits on another window, and this object may be gone when the answer comes.
    // The check after it must stay ahead of any further use of members.
    LifetimeGuard guard(m_.lifetimeOwner);
    try {
        const WindowCallValue answer =
            co_await m_.facility.invokeMethod(*windowId, QStringLiteral("get_remote_list"), {}, ownId());
        peers = windowCallText(answer);
    } catch (const MultiWindowError&) {
        // A window whose page does not answer yet has no peers to record.
        co_return;
    }
    guard.check();
    // The answer is a comma-separated list of peer ids; empty parts are skipped, so an empty
    // answer records nothing.
    for (const QString& peerId : peers.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        LastWindowPosition peerRecord = record;
        // The normal frame in the record comes from the local option, which may belong to another
        // window of the kind. The peer's own stored values therefore win, field by field: stored
        // width 900 without a height, against a record of 1200 by 800, gives 900 by 800.
        if (isMaximizedOrFullscreen(record)) {
            const auto stored = LastWindowPosition::loadFromString(m_.core.getPeerFlutterOption(peerId, key));
            if (stored) {
                peerRecord.width = stored->width ? stored->width : record.width;
                peerRecord.height = stored->height ? stored->height : record.height;
                peerRecord.offsetWidth = stored->offsetWidth ? stored->offsetWidth : record.offsetWidth;
                peerRecord.offsetHeight = stored->offsetHeight ? stored->offsetHeight : record.offsetHeight;
            }
        }
        m_.core.setPeerFlutterOption(peerId, key, peerRecord.toJson());
    }
}

// Each side is corrected on its own: 7000 by 800 keeps the height 800 and gets the default width,
// while exactly 6480 is still accepted.
QSizeF WindowGeometry::adjustRestoreSize(const LastWindowPosition& record) const
{
    double width = record.width.value_or(kDefaultRestoreSize.width());
    double height = record.height.value_or(kDefaultRestoreSize.height());
    if (width < 1 || width > kMaxRestoredSide)
        width = kDefaultRestoreSize.width();
    if (height < 1 || height > kMaxRestoredSide)
        height = kDefaultRestoreSize.height();
    return {width, height};
}

// Returns the offset unchanged or none, which callers answer by centring; it never moves a window
// partway back. The size must already be corrected, as the overlap depends on it.
std::optional<QPointF> WindowGeometry::adjustRestoreOffset(const LastWindowPosition& record,
                                                           QSizeF size) const
{
    if (!record.offsetWidth || !record.offsetHeight)
        return std::nullopt;
    const double x = *record.offsetWidth;
    const double y = *record.offsetHeight;
    const QRectF window(x, y, size.width(), size.height());
    const QList<ScreenInfo> screens = m_.screens ? m_.screens() : QList<ScreenInfo>{};
    if (!screens.isEmpty()) {
        // One screen with at least 10 units of overlap in both directions is enough. On a screen
        // of 1920 by 1080 at 0, 0, a window at x 1905 overlaps by 15 and stays; at 1915 it
        // overlaps by 5 and is rejected unless another screen holds it.
        for (const ScreenInfo& screen : screens) {
            const QRectF overlap = window.intersected(screen.visibleFrame);
            if (overlap.width() >= kMinScreenOverlap && overlap.height() >= kMinScreenOverlap)
                return QPointF(x, y);
        }
        return std::nullopt;
    }
    // Without a screen list a fixed area stands in: for a width of 800, x may run from -790 to
    // 3830, and y from 0 to 3830.
    if (x + kMinScreenOverlap > kNoScreenListLimit || y + kMinScreenOverlap > kNoScreenListLimit ||
        x + size.width() - kMinScreenOverlap < 0 || y < 0)
        return std::nullopt;
    return QPointF(x, y);
}

QCoro::Task<> WindowGeometry::restoreWindowPosition(WindowType kind, std::optional<int> windowId,
                                                    QString peerId, std::optional<int> display)
{
    if (!m_.core.restoreDisabledEnv().isEmpty())
        co_return;
    const bool isMain = kind == WindowType::Main;
    // Unlike saving, a restore without the id only logs and returns; nothing is thrown.
    if (!isMain && !windowId) {
        qWarning().noquote() << kNoWindowIdError;
        co_return;
    }

    const QString key = frameKey(kind);
    QString text;
    bool isPeerRecord = false;
    if (hasPeerRecords(kind) && windowId && !peerId.isEmpty()) {
        text = m_.core.getPeerFlutterOption(peerId, key);
        // This flag records which source was used, because a peer's own frame is not shifted by
        // the window id below.
        isPeerRecord = !text.isEmpty();
    }
    if (!isPeerRecord)
        text = m_.core.getLocalFlutterOption(key);

    std::optional<LastWindowPosition> record = LastWindowPosition::loadFromString(text);
    if (!record) {
        qInfo().noquote() << "No window position saved, trying to center the window.";
        // Only the main window is centred here; a sub-window keeps the frame it has.
        if (isMain)
            m_.ownWindow->center();
        co_return;
    }

    if (hasPeerRecords(kind) && record->offsetWidth && record->offsetHeight) {
        // The shift keeps windows from covering each other exactly. Window 2 showing display 1
        // from the local record moves by 56 * 2 + 56 * 1 = 168 on both axes; with a peer record
        // only the display counts, giving 56. It comes before the screen check, so a window
        // shifted off the screens is centred.
        double shift = 0;
        if (!isPeerRecord && windowId)
            shift += kNewWindowOffset * *windowId;
        if (display)
            shift += kNewWindowOffset * *display;
        *record->offsetWidth += shift;
        *record->offsetHeight += shift;
    }

    const QSizeF size = adjustRestoreSize(*record);
    const std::optional<QPointF> offset = adjustRestoreOffset(*record, size);
    qInfo().noquote() << QStringLiteral(
                             "restore lpos: %1/%2, offset:%3/%4, isMaximized: %5, isFullscreen: %6")
                             .arg(size.width())
                             .arg(size.height())
                             .arg(offset ? QString::number(offset->x()) : QStringLiteral("null"),
                                  offset ? QString::number(offset->y()) : QStringLiteral("null"),
                                  show(record->isMaximized), show(record->isFullscreen));

    if (!isMain) {
        const int id = *windowId;
        if (offset)
            m_.facility.setFrame(id, QRectF(*offset, size));
        else
            m_.facility.center(id);
        // Full screen takes precedence over maximised. Both wait 300 ms after the frame is set,
        // and the callbacks capture the id by value because this coroutine has ended by then.
        if (record->isFullscreen.value_or(false)) {
            m_.clock.schedule(kFullscreenDelay, [this, id] {
                // A window's full-screen flag lives in its own instance: it is set directly here,
                // while another window has to be told through a call.
                if (m_.currentWindowId == id) {
                    m_.state.setFullscreen(true);
                    return;
                }
                // The coroutine lambda takes its values as parameters, not captures: parameters
                // are kept in the coroutine frame, while captures would die with the temporary
                // lambda at the first suspension.
                runDetached(
                    [](MultiWindowFacility& facility, int target, int from) -> QCoro::Task<> {
                        co_await facility.invokeMethod(target, QStringLiteral("set_fullscreen"),
                                                       QStringLiteral("true"), from);
                    }(m_.facility, id, ownId()),
                    QStringLiteral("Failed to set window %1 full screen:").arg(id));
            });
        } else if (record->isMaximized.value_or(false)) {
            m_.clock.schedule(kFullscreenDelay, [this, id] {
                // The window may have been closed during the delay.
                if (m_.facility.hasWindow(id))
                    m_.facility.maximize(id);
            });
        }
        co_return;
    }

    NativeWindowManager& window = *m_.ownWindow;
    const auto applyPosition = [&window, &offset] {
        if (offset)
            window.setPosition(*offset);
        else
            window.center();
    };
    // A maximised main window gets its position but not the stored size, and one-way builds do not
    // maximise it. The full-screen flag is not applied to the main window.
    if (record->isMaximized.value_or(false)) {
        applyPosition();
        if (!m_.core.isIncomingOnly() && !m_.core.isOutgoingOnly())
            window.maximize();
    } else if (!m_.core.isIncomingOnly()) {
        window.setSize(size);
        applyPosition();
        // Set again so that the stored size holds whatever the move did to it.
        window.setSize(size);
    } else {
        // An incoming-only main window takes only its position; its size is left alone.
        applyPosition();
    }
}

QCoro::Task<> WindowGeometry::setNewConnectWindowFrame(int windowId, QString peerId, int preSessionCount,
                                                       WindowType kind, std::optional<int> display,
                                                       std::optional<QRectF> screenRect)
{
    // A given screen wins over any stored frame. Otherwise only the first session of a window
    // restores one; with sessions already open the window stays where it is.
    if (screenRect) {
        tryMoveToScreenAndSetFullscreen(screenRect);
    } else if (preSessionCount == 0) {
        co_await restoreWindowPosition(kind, windowId, peerId, display);
    }
}

void WindowGeometry::tryMoveToScreenAndSetFullscreen(std::optional<QRectF> screenRect)
{
    if (!screenRect)
        return;
    const int id = m_.state.windowId;
    const QRectF frame = m_.facility.getFrame(id);
    // A small frame inside the wanted screen: a screen starting at 1920, 0 gives a 600 by 400
    // window at 1950, 30. Full screen follows 300 ms after the move.
    const QRectF target(screenRect->left() + 30, screenRect->top() + 30, 600, 400);
    if (m_.state.fullscreen.value() && frame.left() <= target.left() && frame.top() <= target.top() &&
        frame.width() >= target.width() && frame.height() >= target.height())
        return;
    m_.facility.setFrame(id, target);
    m_.clock.schedule(kFullscreenDelay, [this] { m_.state.setFullscreen(true); });
}

QCoro::Task<QList<QRectF>> WindowGeometry::getScreenRectList()
{
    QList<QRectF> rects;
    // Outside Wayland the core supplies the displays. On Wayland the main window uses its own
    // screen list and a sub-window asks the main window for it.
    if (!m_.core.currentIsWayland()) {
        co_return parseDisplayRects(m_.core.getDisplays());
    }
    if (!m_.currentWindowId) {
        for (const ScreenInfo& screen : m_.screens ? m_.screens() : QList<ScreenInfo>{})
            rects.append(screen.frame);
        co_return rects;
    }
    LifetimeGuard guard(m_.lifetimeOwner);
    try {
        const WindowCallValue answer = co_await m_.facility.invokeMethod(
            MultiWindowFacility::kMainWindowId, QStringLiteral("get_screen_list"), QString(), ownId());
        guard.check();
        const Json list = Json::parse(windowCallText(answer).toStdString());
        for (const Json& screen : list) {
            const Json& frame = screen.at("frame");
            // The values are corners, not a size: l 1920, t 0, r 3840, b 1080 is a 1920 by 1080
            // screen.
            rects.append(QRectF(QPointF(frame.at("l").get<double>(), frame.at("t").get<double>()),
                                QPointF(frame.at("r").get<double>(), frame.at("b").get<double>())));
        }
    } catch (const std::exception& e) {
        // Screens read before the failure stay in the result, so the list may be partial or empty.
        qWarning().noquote() << "Failed to parse screenList:" << e.what();
    }
    co_return rects;
}

std::optional<QRectF> parseParamScreenRect(const Json& params)
{
    const auto it = params.find("screen_rect");
    if (it == params.end() || !it->is_object())
        return std::nullopt;
    try {
        return QRectF(QPointF(it->at("l").get<double>(), it->at("t").get<double>()),
                      QPointF(it->at("r").get<double>(), it->at("b").get<double>()));
    } catch (const nlohmann::json::exception&) {
        // A missing or non-numeric edge counts as no rectangle at all, so callers never see a
        // half-read one.
        return std::nullopt;
    }
}

// QRectF's right and bottom are exactly left plus width and top plus height, without the minus one
// of QRect, so parseParamScreenRect gets the same rectangle back.
Json screenRectToJson(const QRectF& rect)
{
    return Json{{"l", rect.left()}, {"t", rect.top()}, {"r", rect.right()}, {"b", rect.bottom()}};
}

QList<QRectF> parseDisplayRects(const QString& displaysJson)
{
    QList<QRectF> rects;
    // No display data is a normal case and gives an empty list without a warning.
    if (displaysJson.isEmpty())
        return rects;
    try {
        const Json list = Json::parse(displaysJson.toStdString());
        for (const Json& display : list) {
            // These entries hold a position and a size, unlike the corner form of the screen
            // rectangles above. All four values are read before the append, so a malformed entry
            // adds nothing and those before it remain.
            const double x = display.at("x").get<double>();
            const double y = display.at("y").get<double>();
            rects.append(QRectF(x, y, display.at("w").get<double>(), display.at("h").get<double>()));
        }
    } catch (const std::exception& e) {
        qWarning().noquote() << "Failed to parse displays:" << e.what();
    }
    return rects;
}
