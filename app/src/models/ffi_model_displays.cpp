// FfiModel: the displays shown, their rectangle, display switches and resolutions.
#include "common/checked_int.h"
#include "common/lifetime_guard.h"
#include "common/object_registry.h"
#include "core/platform_ffi.h"
#include "generated_bridge/tavrix_impl.h"
#include "models/canvas_model.h"
#include "models/cursor_model.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/input_model.h"
#include "models/shared_state.h"
#include "utils/detached_task.h"
#include "utils/tavrix_multi_window_manager.h"
#include "utils/window_geometry.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

// Keeps the peer's display list, the selected display and the rectangle of what is shown in step
// with events. handleSwitchDisplay checks an event's index, stores the new geometry in the
// PeerInfo list and starts updateCurDisplay, which derives the rectangle, moves the cursor origin,
// waits for the canvas's view style and then reports the sizes to the core. The selection is
// mirrored in CurrentDisplayState, where a state that is not registered is skipped. Coroutines
// that wait drop their FFI reference first and lock it again afterwards, as the session may end
// meanwhile.
void trySetCurrentDisplay(const FFI& ffi, const QString& peerId, int display)
{
    if (ObjectRegistry* registry = ffi.environment().registry) {
        try {
            CurrentDisplayState::find(*registry, peerId).set(display);
        } catch (const ObjectNotFound&) {
        }
    }
}

// A display index sent as a decimal text; nothing for anything else.
std::optional<int> displayIndexOf(const Json& event, const char* key)
{
    const auto it = event.find(key);
    if (it == event.end() || !it->is_string())
        return std::nullopt;
    bool ok = false;
    // toInt wants the whole text to be a decimal number in int range, so "1a" gives nothing; "-1"
    // does parse, so the range is left to the callers' isValidDisplay.
    const int index = QString::fromStdString(it->get<std::string>()).toInt(&ok);
    return ok ? std::optional<int>(index) : std::nullopt;
}

QString textIn(const Json& event, const char* key)
{
    const auto it = event.find(key);
    return it != event.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

double realIn(const Json& event, const char* key)
{
    bool ok = false;
    const double value = textIn(event, key).toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0;
}

int integerIn(const Json& event, const char* key, int fallback)
{
    bool ok = false;
    const int value = textIn(event, key).toInt(&ok);
    return ok ? value : fallback;
}

bool isOriginal(const Display& display)
{
    // A scale of 1 or less counts as 1. An original width of 1280 at scale 1.5 matches a current
    // width of 1920.
    const double s = display.scale > 1 ? display.scale : 1;
    return display.width == std::lround(display.originalWidth * s) &&
           display.height == std::lround(display.originalHeight * s);
}

} // namespace

// Builds the union of the displays from their corners, or nothing for an empty list. Displays of
// 1920 by 1080 at x 0 and x 1920 give (0,0) to (3840,1080).
std::optional<QRectF> FfiModel::getDisplaysRect(const QList<Display>& displays, bool useDisplayScale) const
{
    if (displays.isEmpty())
        return std::nullopt;
    // For a Linux peer the sizes are divided by the scale even when the caller did not ask for it;
    // 2561 pixels at scale 2 become 1280, as the fraction is cut off. Positions are not divided.
    const bool scaled = useDisplayScale || isPeerLinux();
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    bool first = true;
    for (const Display& display : displays) {
        const double s = display.scale > 1 ? display.scale : 1;
        const double width = scaled ? std::trunc(display.width / s) : display.width;
        const double height = scaled ? std::trunc(display.height / s) : display.height;
        // The first display sets all four edges: starting the union from the zeros would stretch
        // it to the origin when every display lies right of or below it.
        if (first) {
            left = display.x;
            top = display.y;
            right = display.x + width;
            bottom = display.y + height;
            first = false;
            continue;
        }
        left = std::min(left, display.x);
        top = std::min(top, display.y);
        right = std::max(right, display.x + width);
        bottom = std::max(bottom, display.y + height);
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

std::optional<QRectF> FfiModel::displaysRect() const
{
    return getDisplaysRect(pi->getCurDisplays(), false);
}

std::optional<QRectF> FfiModel::globalDisplaysRect() const
{
    return getDisplaysRect(pi->displays.value(), true);
}

bool FfiModel::isOriginalResolution() const
{
    const auto display = pi->tryGetDisplayIfNotAllDisplay();
    return display && isOriginal(*display);
}

// -1 is what handleSwitchDisplay stores when the event names no readable original size; 0 counts
// as set here and is what isVirtualDisplayResolution looks for.
bool FfiModel::isOriginalResolutionSet() const
{
    const auto display = pi->tryGetDisplayIfNotAllDisplay();
    return display && display->originalWidth != -1 && display->originalHeight != -1;
}

bool FfiModel::isVirtualDisplayResolution() const
{
    const auto display = pi->tryGetDisplayIfNotAllDisplay();
    return display && display->originalWidth == 0 && display->originalHeight == 0;
}

QCoro::Task<> FfiModel::updateCurDisplay(QUuid sessionId, bool updateCursorPos)
{
    const std::weak_ptr<FFI> weak = m_parent;
    auto ffi = weak.lock();
    if (!ffi)
        co_return;
    const std::optional<QRectF> shown = displaysRect();
    if (!shown)
        co_return;
    // The edges are compared exactly, since QRectF's own == is approximate. An unchanged rectangle
    // ends the update here, so the sizes are not sent to the core again either.
    if (rect && rect->left() == shown->left() && rect->top() == shown->top() &&
        rect->right() == shown->right() && rect->bottom() == shown->bottom())
        co_return;
    if (!rect || rect->left() != shown->left() || rect->top() != shown->top())
        ffi->cursorModel().updateDisplayOrigin(shown->left(), shown->top(), updateCursorPos);
    rect = shown;
    auto viewStyle = ffi->canvasModel().updateViewStyle(updateCursorPos);
    // The reference is given up before the wait so that this coroutine does not keep a closing
    // session alive; members are touched again only after the second lock succeeds.
    ffi.reset();
    co_await std::move(viewStyle);
    ffi = weak.lock();
    if (!ffi)
        co_return;
    updateSessionWidthHeight(sessionId);
    if (ffi->inputModel().relativeMouseMode().value())
        ffi->inputModel().updatePointerLockCenter();
}

void FfiModel::updateSessionWidthHeight(const QUuid& sessionId)
{
    const auto ffi = m_parent.lock();
    if (!ffi || !rect)
        return;
    if (rect->width() <= 0 || rect->height() <= 0) {
        qDebug().noquote()
            << QStringLiteral("invalid display size (%1,%2)").arg(rect->width()).arg(rect->height());
        return;
    }
    TavrixImpl& core = ffi->environment().platformFfi->ffiBind();
    const QList<Display> shown = pi->getCurDisplays();
    const auto tell = [&](int index, const Display& display) {
        // A negative size is raised to 0 first, as the cast to quint64 would turn -1 into a huge
        // number.
        runDetached(core.sessionSetSize(sessionId, quint64(index), quint64(std::max(display.width, 0)),
                                        quint64(std::max(display.height, 0))),
                    QStringLiteral("sessionSetSize"));
    };
    if (shown.size() == 1) {
        // A currentDisplay of -1 is a mode and not an index, so a lone display is then reported as
        // 0.
        tell(pi->currentDisplay == -1 ? 0 : pi->currentDisplay, shown.first());
        return;
    }
    for (int i = 0; i < shown.size(); ++i)
        tell(i, shown.at(i));
}

QCoro::Task<> FfiModel::handleSwitchDisplay(Json event, QUuid sessionId, QString peerId)
{
    const auto ffi = m_parent.lock();
    if (!ffi)
        co_return;
    const std::shared_ptr<PeerInfo> info = pi;
    // Checked before anything is stored: an index outside the list would leave the session showing nothing.
    const std::optional<int> index = displayIndexOf(event, "display");
    if (!index || !info->isValidDisplay(*index)) {
        qDebug().noquote() << "switch_display: \"" + textIn(event, "display") +
                                  "\" is not one of the peer's displays, dropped";
        co_return;
    }
    const int d = *index;
    TavrixImpl& core = ffi->environment().platformFfi->ffiBind();
    if (info->currentDisplay != -1) {
        // While several sessions are open to this peer, an event for another display is dropped
        // before anything is stored: with display 0 shown here, a switch to 1 ends at this point.
        if (core.peerGetSessionsCount(peerId, connTypeIndex(ffi->connType())) > 1 &&
            d != info->currentDisplay)
            co_return;
        if (!info->isSupportMultiUiSession)
            info->currentDisplay = d;
    }
    Display display;
    display.x = realIn(event, "x");
    display.y = realIn(event, "y");
    display.width = integerIn(event, "width", 1080);
    display.height = integerIn(event, "height", 720);
    display.cursorEmbedded = integerIn(event, "cursor_embedded", 0) == 1;
    display.originalWidth = integerIn(event, "original_width", -1);
    display.originalHeight = integerIn(event, "original_height", -1);
    // The scale is not read from the event but taken from the present list, so it has to be
    // fetched before the entry is replaced.
    display.scale = info->scaleOfDisplay(d);
    QList<Display> displays = info->displays.value();
    displays[d] = display;
    info->displays.store(displays);

    // With multi-session support, an event for a display other than the selected one updates its
    // list entry but leaves the rectangle and the resolutions alone.
    const bool applies = !info->isSupportMultiUiSession || d == info->currentDisplay;
    if (applies)
        runDetached(updateCurDisplay(sessionId), QStringLiteral("updateCurDisplay"));
    if (!info->isSupportMultiUiSession)
        trySetCurrentDisplay(*ffi, peerId, d);
    if (applies) {
        const auto resolutions = event.find("resolutions");
        handleResolutions(
            resolutions != event.end() && resolutions->is_string()
                ? std::optional<QString>(QString::fromStdString(resolutions->get<std::string>()))
                : std::nullopt);
    }
    notifyObservers();
}

QCoro::Task<> FfiModel::handleFollowCurrentDisplay(Json event, QUuid sessionId, QString peerId)
{
    const auto ffi = m_parent.lock();
    if (!ffi)
        co_return;
    if (!event.contains("display_idx")) {
        notifyObservers();
        co_return;
    }
    if (pi->currentDisplay == -1)
        co_return;
    const std::optional<int> index = displayIndexOf(event, "display_idx");
    if (!index || !pi->isValidDisplay(*index)) {
        qDebug().noquote() << "follow_current_display: \"" + textIn(event, "display_idx") +
                                  "\" is not one of the peer's displays, dropped";
        co_return;
    }
    pi->currentDisplay = *index;
    trySetCurrentDisplay(*ffi, peerId, *index);
    runDetached(ffi->environment().platformFfi->ffiBind().sessionSwitchDisplay(true, sessionId, {*index}),
                QStringLiteral("sessionSwitchDisplay"));
    notifyObservers();
}

void FfiModel::switchToNewDisplay(int display, const QUuid& sessionId, const QString& peerId,
                                  bool updateCursorPos)
{
    // Set before updateCurDisplay starts, which takes the shown displays from it. The index is not
    // checked here; handleSyncPeerInfo passes one from the new list.
    pi->currentDisplay = display;
    runDetached(updateCurDisplay(sessionId, updateCursorPos), QStringLiteral("updateCurDisplay"));
    if (const auto ffi = m_parent.lock())
        trySetCurrentDisplay(*ffi, peerId, display);
}

// Spreads the peer's displays over the local screens: display 0 goes full screen in this window on
// the first screen, the others open through the window manager. It needs the option set to "Y",
// multi-session support, more than one display and more than one screen.
QCoro::Task<> FfiModel::tryUseAllMyDisplaysForTheRemoteSession(QString peerId)
{
    const std::weak_ptr<FFI> weak = m_parent;
    auto ffi = weak.lock();
    if (!ffi)
        co_return;
    const SessionEnvironment environment = ffi->environment();
    TavrixImpl& core = environment.platformFfi->ffiBind();
    if (core.sessionGetUseAllMyDisplaysForTheRemoteSession(m_sessionId).value_or(QString()) !=
        QLatin1String("Y"))
        co_return;
    if (!pi->isSupportMultiUiSession || pi->displays.value().size() <= 1 || !environment.geometry)
        co_return;
    LifetimeGuard guard(environment.lifetimeOwner);
    ffi.reset();
    auto read = environment.geometry->getScreenRectList();
    const QList<QRectF> screens = co_await std::move(read);
    // Checked ahead of everything else after the wait, since both the services and this model's
    // members are used below.
    guard.check();
    ffi = weak.lock();
    if (!ffi || screens.size() <= 1)
        co_return;
    runDetached(core.sessionSwitchDisplay(true, m_sessionId, {0}), QStringLiteral("sessionSwitchDisplay"));
    pi->currentDisplay = 0;
    trySetCurrentDisplay(*ffi, peerId, 0);
    environment.geometry->tryMoveToScreenAndSetFullscreen(screens.first());
    if (!environment.windowManager)
        co_return;
    const int count = int(pi->displays.value().size());
    // The smaller count wins: 3 displays on 2 screens give 2, so just display 1 is opened besides
    // display 0. The full count of 3 is still passed on.
    const int n = std::min(count, int(screens.size()));
    for (int i = 1; i < n; ++i)
        environment.windowManager->openMonitorInNewTabOrWindow(i, peerId, count, screens.at(i));
}

// Accepts a bare list or an object holding one under "resolutions". pi->resolutions is assigned at
// the very end, so absent or unreadable text is logged and leaves the former list in place, while
// a list with no usable entry replaces it by an empty one.
void FfiModel::handleResolutions(const std::optional<QString>& text)
{
    try {
        if (!text)
            throw std::invalid_argument("no resolutions text");
        Json list = Json::parse(text->toStdString());
        if (list.is_object())
            list = list.at("resolutions");
        if (!list.is_array())
            throw std::invalid_argument("not a list");
        QList<Resolution> kept;
        for (const Json& entry : list) {
            if (!entry.is_object())
                continue;
            const auto width = entry.find("width");
            const auto height = entry.find("height");
            // Bad entries are skipped one by one without failing the list; sizes given as texts or
            // as 1920.0 count as bad.
            if (width == entry.end() || height == entry.end() || !width->is_number_integer() ||
                !height->is_number_integer())
                continue;
            const auto w = intOfJson(*width);
            const auto h = intOfJson(*height);
            if (!w || !h || *w <= 0 || *h <= 0)
                continue;
            kept.append(Resolution{*w, *h});
        }
        // Widest first, then tallest: 1920x1200, 1920x1080, 1280x1024. Equal entries are both
        // kept.
        std::sort(kept.begin(), kept.end(), [](const Resolution& a, const Resolution& b) {
            return a.width != b.width ? a.width > b.width : a.height > b.height;
        });
        pi->resolutions = kept;
    } catch (const std::exception& error) {
        qDebug().noquote() << "Failed to parse resolutions:" + QString::fromUtf8(error.what());
    }
}
