/*
 * Keeps the placement, scale and scroll state of the remote picture inside a session window. View
 * style changes flow from the stored option through window size and display size to scale, then to
 * a centred offset and finally the scroll fractions; mouse moves shift the offset or scroll near
 * an edge. The model reaches its surroundings through a weak pointer to the bundle that holds it.
 * Coroutines therefore drop their strong pointer before waiting and check the weak one afterwards,
 * before touching any member.
 */
#include "models/canvas_model.h"

#include "common/custom_scale.h"
#include "common/lifetime_guard.h"
#include "common/object_registry.h"
#include "common/state_global.h"
#include "core/platform_ffi.h"
#include "generated_bridge/task_cancelled.h"
#include "generated_bridge/tavrix_impl.h"
#include "models/cursor_model.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/input_model.h"
#include "models/session_window.h"
#include "models/shared_state.h"
#include "platform/window_call_value.h"
#include "utils/deferred_runner.h"
#include "utils/detached_task.h"
#include "utils/precise_frame_ticker.h"
#include "utils/tavrix_multi_window_manager.h"

#include <QDebug>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

// Zero maps to 0, which keeps an axis that needs no scrolling at a bump of 0.
double sign(double value)
{
    return value > 0 ? 1 : (value < 0 ? -1 : 0);
}

// Clamps into [low, high]; an empty range gives 0 (nothing to scroll).
double clampStep(double value, double low, double high)
{
    if (low > high)
        return 0;
    return std::clamp(value, low, high);
}

} // namespace

CanvasModel::CanvasModel(std::weak_ptr<FFI> parent) : m_parent(std::move(parent))
{
    // The bundle must already be held by a shared pointer here. The session id is copied, so later
    // code can use it without locking the parent.
    const auto ffi = m_parent.lock();
    if (!ffi)
        throw std::logic_error("CanvasModel needs its bundle while it is built");
    m_sessionId = ffi->sessionId();
}

CanvasModel::~CanvasModel() = default;

double CanvasModel::windowBorderWidth() const
{
    // The built-in width stands in when the bundle has gone or its environment has no global
    // state.
    const auto ffi = m_parent.lock();
    StateGlobal* state = ffi ? ffi->environment().stateGlobal : nullptr;
    return state ? state->windowBorderWidth.value() : StateGlobal::kWindowBorderWidth;
}

double CanvasModel::tabBarHeight() const
{
    const auto ffi = m_parent.lock();
    StateGlobal* state = ffi ? ffi->environment().stateGlobal : nullptr;
    return state ? state->tabBarHeight() : StateGlobal::kTabBarHeight;
}

// Measures the area left for the picture without storing it; updateSize() stores it. Each side is
// floored at 0, so a window 30 high with 40 taken by its edges gives 0 rather than -10.
QSizeF CanvasModel::getSize() const
{
    const auto ffi = m_parent.lock();
    const SessionWindow* window = ffi ? ffi->environment().window : nullptr;
    const QSizeF logical = window ? window->logicalSize() : QSizeF(0, 0);
    return QSizeF(std::max(0.0, logical.width() - leftToEdge() - rightToEdge()),
                  std::max(0.0, logical.height() - topToEdge() - bottomToEdge()));
}

QSizeF CanvasModel::updateSize()
{
    m_size = getSize();
    return m_size;
}

int CanvasModel::getDisplayWidth() const
{
    const auto ffi = m_parent.lock();
    if (!ffi || !ffi->ffiModel().rect)
        return kDefaultDisplayWidth;
    // Fractions are cut off rather than rounded, so a width of 1919.6 counts as 1919.
    return int(std::trunc(ffi->ffiModel().rect->width()));
}

int CanvasModel::getDisplayHeight() const
{
    const auto ffi = m_parent.lock();
    if (!ffi || !ffi->ffiModel().rect)
        return kDefaultDisplayHeight;
    return int(std::trunc(ffi->ffiModel().rect->height()));
}

bool CanvasModel::cursorEmbedded() const
{
    const auto ffi = m_parent.lock();
    return ffi && ffi->ffiModel().pi->cursorEmbedded();
}

// Gives how far the key tools reach below the system padding: a bottom of 120 with a padding of 24
// gives 96. With the tools hidden the result is 0, because a negative difference is raised to 0.
double CanvasModel::getAdjustY() const
{
    const auto ffi = m_parent.lock();
    if (!ffi)
        return 0;
    const CursorModel& cursor = ffi->cursorModel();
    const double bottom = cursor.keyToolsInUse ? cursor.keyToolsRect.bottom() : 0;
    const SessionWindow* window = ffi->environment().window;
    return std::max(0.0, bottom - (window ? window->topSystemPadding() : 0));
}

// Rereads the view style and rebuilds scale and offset from it. The size must be refreshed first,
// since both the comparison with the last style and the centring use it.
QCoro::Task<> CanvasModel::updateViewStyle(bool refreshMousePos)
{
    const std::weak_ptr<FFI> weak = m_parent;
    auto ffi = weak.lock();
    if (!ffi)
        co_return;
    TavrixImpl& core = ffi->environment().platformFfi->ffiBind();
    auto read = core.sessionGetViewStyle(m_sessionId);
    // Holding the strong pointer across the wait would keep a closed session's bundle alive until
    // the reply came.
    ffi.reset();
    const std::optional<QString> style = co_await std::move(read);
    if (weak.expired() || !style)
        co_return;

    updateSize();
    const int displayWidth = getDisplayWidth();
    const int displayHeight = getDisplayHeight();
    const ViewStyle next{*style, m_size.width(), m_size.height(), displayWidth, displayHeight};
    const bool custom = *style == QLatin1String("custom");
    // An unchanged style, size and display needs no work. Custom is exempt because its percentage
    // is not part of the compared value and may have changed alone.
    if (next == m_lastViewStyle && !custom)
        co_return;
    if (next.style != m_lastViewStyle.style)
        resetScroll();
    m_lastViewStyle = next;
    m_scale = next.scale();
    if (custom) {
        // If the percentage cannot be read or parsed, the picture is shown at a custom scale of 1.
        double customScale = 1;
        try {
            auto percent = core.sessionGetFlutterOption(m_sessionId, QStringLiteral("custom_scale_percent"));
            const std::optional<QString> text = co_await std::move(percent);
            customScale = percentToScale(parseCustomScalePercent(text));
        } catch (const std::exception& error) {
            qDebug().noquote() << "Error in getSessionCustomScale: " + QString::fromUtf8(error.what());
        }
        // The wait above may have outlived the bundle, so it is locked again before the scale is
        // written.
        ffi = weak.lock();
        if (!ffi)
            co_return;
        m_scale = customScale;
    }
    ffi = weak.lock();
    if (!ffi)
        co_return;
    const SessionWindow* window = ffi->environment().window;
    m_devicePixelRatio = window ? window->devicePixelRatio() : 1.0;
    // These two styles are measured in device pixels, so the ratio is divided out: at a ratio of
    // 2, original gives 0.5 and a custom scale of 1.5 gives 0.75. Other styles keep the scale
    // computed from the sizes.
    if (*style == QLatin1String("original"))
        m_scale = 1 / m_devicePixelRatio;
    else if (custom && m_scale != 0)
        m_scale = m_scale / m_devicePixelRatio;
    resetCanvasOffset(displayWidth, displayHeight);
    // A negative centred offset means the scaled picture is larger than the canvas on that axis.
    imageOverflow.set(m_x < 0 || m_y < 0);
    notifyObservers();
    if (refreshMousePos)
        ffi->inputModel().refreshMousePos();
    ffi.reset();
    // The style is passed along to spare a second read of the same option.
    co_await tryUpdateScrollStyle(std::chrono::milliseconds(0), style);
}

QCoro::Task<> CanvasModel::updateScrollStyle()
{
    const std::weak_ptr<FFI> weak = m_parent;
    auto ffi = weak.lock();
    if (!ffi)
        co_return;
    auto call = ffi->environment().platformFfi->ffiBind().sessionGetScrollStyle(m_sessionId);
    ffi.reset();
    const std::optional<QString> stored = co_await std::move(call);
    if (weak.expired())
        co_return;
    // A session with no stored scroll style uses automatic scrolling, and only the other styles
    // reset the scroll position.
    const ScrollStyle style = stored ? scrollStyleFromString(*stored) : ScrollStyle::scrollauto;
    m_scrollStyle = style;
    if (style != ScrollStyle::scrollauto)
        resetScroll();
    notifyObservers();
}

// Resets the scrolling and then recomputes the fractions after the delay. It does nothing under
// automatic scrolling, and reads the view style itself when the caller gives none.
QCoro::Task<> CanvasModel::tryUpdateScrollStyle(std::chrono::milliseconds delay, std::optional<QString> style)
{
    if (m_scrollStyle == ScrollStyle::scrollauto)
        co_return;
    const std::weak_ptr<FFI> weak = m_parent;
    if (!style) {
        auto ffi = weak.lock();
        if (!ffi)
            co_return;
        auto read = ffi->environment().platformFfi->ffiBind().sessionGetViewStyle(m_sessionId);
        ffi.reset();
        style = co_await std::move(read);
        if (weak.expired())
            co_return;
    }
    // An empty optional is unequal to both texts, so a missing style also ends here.
    if (style != QLatin1String("original") && style != QLatin1String("custom"))
        co_return;
    resetScroll();
    const auto ffi = weak.lock();
    DeferredRunner* clock = ffi ? ffi->environment().clock : nullptr;
    // Without a clock the delay is ignored and the fractions are updated at once.
    if (!clock) {
        updateScrollPercent();
        co_return;
    }
    // The callback keeps only the weak pointer, so a bundle that ends during the delay is skipped.
    clock->schedule(delay, [weak] {
        if (auto owner = weak.lock())
            owner->canvasModel().updateScrollPercent();
    });
}

void CanvasModel::updateScrollPercent()
{
    // The fraction is the hidden part before the view over the whole extent: 300 before, 800
    // inside and 100 after give 0.25. An axis without exactly one attached view reports 0.
    const auto fraction = [](const ScrollController& controller) {
        if (!controller.hasSingleClient())
            return 0.0;
        return controller.extentBefore() /
               (controller.extentBefore() + controller.extentInside() + controller.extentAfter());
    };
    setScrollPercent(fraction(m_horizontal), fraction(m_vertical));
}

// Extents that are all zero make the division above 0/0, which is not a number; such values are
// stored as 0.
void CanvasModel::setScrollPercent(double x, double y)
{
    m_scrollX = std::isfinite(x) ? x : 0;
    m_scrollY = std::isfinite(y) ? y : 0;
}

std::pair<QPointF, QPointF> CanvasModel::getScrollInfo() const
{
    return {QPointF(m_horizontal.pixels(), m_vertical.pixels()),
            QPointF(m_horizontal.maxScrollExtent(), m_vertical.maxScrollExtent())};
}

void CanvasModel::pushScrollPositionToUI(double x, double y)
{
    // Each axis is checked separately, since one may have a scroll view attached while the other
    // has none.
    if (m_horizontal.hasClients())
        m_horizontal.jumpTo(x);
    if (m_vertical.hasClients())
        m_vertical.jumpTo(y);
}

void CanvasModel::resetCanvasOffset(int displayWidth, int displayHeight)
{
    // Splits the spare room evenly. A canvas 800 wide gives an offset of 200 for a scaled picture
    // of 400, and -400 for one of 1600.
    m_x = (m_size.width() - displayWidth * m_scale) / 2;
    m_y = (m_size.height() - displayHeight * m_scale) / 2;
}

void CanvasModel::resetOffset()
{
    resetCanvasOffset(getDisplayWidth(), getDisplayHeight());
    notifyObservers();
}

// Pans a picture larger than the canvas so that the pointer's relative place on the canvas matches
// the same relative place in the picture. An axis that already fits is left alone.
void CanvasModel::moveDesktopMouse(double x, double y)
{
    const double width = m_size.width();
    const double height = m_size.height();
    // An empty canvas would make the divisions below meaningless.
    if (width == 0 || height == 0)
        return;
    const int displayWidth = getDisplayWidth();
    const int displayHeight = getDisplayHeight();
    const double scaledWidth = displayWidth * m_scale;
    const double scaledHeight = displayHeight * m_scale;
    // Truncating makes the offset move in whole units, so a change smaller than 1 is dropped.
    const auto step = [](double value) {
        if (!std::isfinite(value))
            throw std::domain_error("a non-finite value cannot become an integer");
        return std::trunc(value);
    };
    // Both steps are worked out before either is applied, so a failure on one axis leaves the
    // whole offset as it was.
    double dx = 0;
    double dy = 0;
    try {
        // With a canvas of 800, a scaled width of 1600 and x at 200, the target offset is 200 -
        // 400 = -200. From an offset of -400 the step is therefore 200.
        if (scaledWidth > width)
            dx = step(x - scaledWidth * (x / width) - m_x);
        if (scaledHeight > height)
            dy = step(y - scaledHeight * (y / height) - m_y);
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral(
                                  "(x,y) (%1,%2), (_x,_y) (%3,%4), _scale %5, display size (%6,%7), "
                                  "size QSizeF(%8, %9), , %10")
                                  .arg(x)
                                  .arg(y)
                                  .arg(m_x)
                                  .arg(m_y)
                                  .arg(m_scale)
                                  .arg(displayWidth)
                                  .arg(displayHeight)
                                  .arg(width)
                                  .arg(height)
                                  .arg(QString::fromUtf8(error.what()));
        return;
    }
    m_x += dx;
    m_y += dy;
    if (dx != 0 || dy != 0)
        notifyObservers();
}

// Clears the peer's remote-cursor-moved flag. With checkKeyboard set, nothing changes while
// keyboard() is false; activateLocalCursor() skips that test.
void CanvasModel::setLocalCursorMoved(bool checkKeyboard)
{
    const auto ffi = m_parent.lock();
    if (!ffi || !ffi->environment().registry)
        return;
    if (checkKeyboard && !ffi->ffiModel().keyboard())
        return;
    try {
        // The flag may not be registered for this peer, and then there is nothing to clear.
        RemoteCursorMovedState::find(*ffi->environment().registry, m_peerId).set(false);
    } catch (const ObjectNotFound&) {
    }
}

void CanvasModel::updateLocalCursor()
{
    setLocalCursorMoved(true);
}

void CanvasModel::activateLocalCursor()
{
    setLocalCursorMoved(false);
}

void CanvasModel::update(double x, double y, double scale)
{
    m_x = x;
    m_y = y;
    m_scale = scale;
    notifyObservers();
}

// Resets offset, scale and the remembered view style without notifying observers. The size, the
// scroll fractions and the edge scroll state are kept.
void CanvasModel::clear()
{
    m_x = 0;
    m_y = 0;
    m_scale = 1;
    m_lastViewStyle = ViewStyle::defaultViewStyle();
}

// Must run before edgeScrollMouse(), which throws without the fallback. A ticker passed in
// replaces the default one, and a second call replaces the earlier fallback.
void CanvasModel::initializeEdgeScrollFallback(std::unique_ptr<FrameTicker> ticker)
{
    if (!ticker)
        ticker = std::make_unique<PreciseFrameTicker>();
    m_edgeScrollFallback = std::make_unique<EdgeScrollFallbackState>(*this, std::move(ticker));
}

EdgeScrollFallbackState& CanvasModel::edgeScrollFallbackState()
{
    if (!m_edgeScrollFallback)
        throw std::logic_error("edge scrolling is used before its fallback was made");
    return *m_edgeScrollFallback;
}

QCoro::Task<> CanvasModel::initializeEdgeScrollEdgeThickness()
{
    const std::weak_ptr<FFI> weak = m_parent;
    auto ffi = weak.lock();
    if (!ffi)
        co_return;
    auto call = ffi->environment().platformFfi->ffiBind().sessionGetEdgeScrollEdgeThickness(m_sessionId);
    ffi.reset();
    const std::optional<qint32> stored = co_await std::move(call);
    // Without a stored value the current thickness stays. Unlike updateEdgeScrollEdgeThickness(),
    // this does not notify observers.
    if (weak.expired() || !stored)
        co_return;
    m_edgeScrollEdgeThickness = *stored;
}

void CanvasModel::updateEdgeScrollEdgeThickness(int thickness)
{
    m_edgeScrollEdgeThickness = thickness;
    notifyObservers();
}

// Also stops a running fallback, which could otherwise go on scrolling after the state became
// inactive. cancelEdgeScroll() alone leaves the state as it is.
void CanvasModel::disableEdgeScroll()
{
    m_edgeScrollState = EdgeScrollState::inactive;
    cancelEdgeScroll();
}

void CanvasModel::cancelEdgeScroll()
{
    if (m_edgeScrollFallback)
        m_edgeScrollFallback->stop();
}

// Scrolls when the pointer enters a border strip, by the depth it has reached into the strip. It
// first asks the main window to push the mouse back by the same amount; where that is unavailable,
// the frame-driven fallback scrolls instead.
QCoro::Task<> CanvasModel::edgeScrollMouse(double x, double y)
{
    EdgeScrollFallbackState& fallback = edgeScrollFallbackState();
    const double t = m_edgeScrollEdgeThickness;
    const double w = m_size.width();
    const double h = m_size.height();
    if (m_edgeScrollState == EdgeScrollState::inactive || w == 0 || h == 0 ||
        (!m_horizontal.hasClients() && !m_vertical.hasClients()))
        co_return;
    if (!std::isfinite(x) || !std::isfinite(y))
        co_return;
    // Armed means waiting for the pointer to reach the inner area once, so a pointer that starts
    // out in a border strip does not scroll at once.
    if (m_edgeScrollState == EdgeScrollState::armed) {
        const bool inside = t <= x && x < w - t && t <= y && y < h - t;
        if (!inside)
            co_return;
        m_edgeScrollState = EdgeScrollState::active;
    }
    // With a width of 800 and a thickness of 50, x at 20 gives -30, x at 780 gives 30, and x from
    // 50 up to just below 750 gives 0.
    double dx = x < t ? x - t : (x >= w - t ? x - (w - t) : 0);
    double dy = y < t ? y - t : (y >= h - t ? y - (h - t) : 0);
    const auto [position, maximum] = getScrollInfo();
    // Limits the step to the room left. At position 10 a step of -30 becomes -10, and at the very
    // start it becomes 0.
    dx = clampStep(dx, -position.x(), maximum.x() - position.x());
    dy = clampStep(dy, -position.y(), maximum.y() - position.y());
    // The pointer is off the strips or the content is at its end, so a fallback started by an
    // earlier move has to stop.
    if (dx == 0 && dy == 0) {
        fallback.stop();
        co_return;
    }
    // The mouse moves against the scroll, and the added half makes any non-zero step at least one
    // whole pixel: a step of 0.3 gives -1, and -3.2 gives 4.
    const int bumpX = int(std::round(-dx + 0.5 * sign(-dx)));
    const int bumpY = int(std::round(-dy + 0.5 * sign(-dy)));

    const std::weak_ptr<FFI> weak = m_parent;
    auto ffi = weak.lock();
    TavrixMultiWindowManager* manager = ffi ? ffi->environment().windowManager : nullptr;
    if (m_useBumpMouse && manager) {
        // The guard takes the lifetime owner while the bundle is still held, because the strong
        // pointer is dropped before the wait.
        LifetimeGuard guard(ffi->environment().lifetimeOwner);
        ffi.reset();
        QVariantMap arguments;
        arguments.insert(QStringLiteral("dx"), bumpX);
        arguments.insert(QStringLiteral("dy"), bumpY);
        auto call = manager->call(WindowType::Main, QStringLiteral("bump_mouse"), WindowCallValue(arguments));
        MultiWindowCallResult answer;
        try {
            answer = co_await std::move(call);
        } catch (const TaskCancelled&) {
            throw;
        } catch (const std::exception& error) {
            qDebug().noquote() << "bump_mouse failed: " + QString::fromUtf8(error.what());
            co_return;
        }
        guard.check();
        if (weak.expired())
            co_return;
        // True means the mouse was moved and the scroll can follow. False or an empty answer leads
        // to the fallback below, while any other type is logged and ends this call.
        const WindowCallValue value = answer.result.value_or(WindowCallValue{});
        if (const bool* bumped = std::get_if<bool>(&value)) {
            if (*bumped) {
                performEdgeScroll(QPointF(dx, dy));
                co_return;
            }
        } else if (!std::holds_alternative<std::monostate>(value)) {
            qDebug().noquote() << "bump_mouse answered " + windowCallValueToString(value) + ", not a boolean";
            co_return;
        }
    }
    // Later moves go straight to the fallback without asking the main window again.
    m_useBumpMouse = false;
    fallback.scrollDelta = QPointF(dx, dy);
    fallback.start();
}

// Reads the position afresh, since it may have changed while the bump was awaited. The controllers
// must move before the fractions are recomputed from them, and observers are told last.
void CanvasModel::performEdgeScroll(QPointF delta)
{
    const auto [position, maximum] = getScrollInfo();
    // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
    // From 490 with a maximum of 500, a step of 30 stops at 500.
    const double x = std::clamp(position.x() + delta.x(), 0.0, std::max(0.0, maximum.x()));
    const double y = std::clamp(position.y() + delta.y(), 0.0, std::max(0.0, maximum.y()));
    pushScrollPositionToUI(x, y);
    updateScrollPercent();
    notifyObservers();
}
