/*
 * Builds the session toolbar's widgets and decides when they appear, where they sit and which area
 * takes the pointer. The constructor listens to the state's flags, applies a cached docking and
 * queues the first docking sync. After that, a changed flag, peer or view size ends in rebuild,
 * which discards the frame and makes a new one from current state through buildHandle and
 * buildRow. place then positions it and refreshes the input mask, and measure records its size one
 * loop turn later for the next drag. Nothing shows until the flags are loaded and the docking is
 * ready, and rebuilding waits while a drag runs.
 */
#include "desktop/widgets/remote_toolbar.h"

#include "common/lifetime_guard.h"
#include "common/state_global.h"
#include "common/theme_data.h"
#include "desktop/widgets/remote_toolbar_handle.h"
#include "desktop/widgets/remote_toolbar_menus.h"
#include "desktop/widgets/toolbar_state.h"
#include "models/conn_type.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/peer_info.h"
#include "models/system_clipboard.h"
#include "utils/detached_task.h"
#include "widgets/toolbar/remote_toolbar_memory.h"
#include "widgets/toolbar/toolbar_core_calls.h"
#include "widgets/toolbar/toolbar_row_rules.h"
#include "widgets/toolbar/toolbar_theme.h"
#include "widgets/vesk_windows_login_paste_button.h"

#include <QBoxLayout>
#include <QDebug>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>

namespace {

// Shared by RowSurface's painting and the border wrapper in buildRow, so that fill and border
// follow the same corners.
constexpr double kRowRadius = 10;

// Where a drop would put the toolbar: the primary colour at 10 %, bordered at 55 %.
class DragPreview : public QWidget {
public:
    explicit DragPreview(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("toolbarDragPreview"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor primary = ToolbarTheme::themeOf(this).primary;
        // Copied before the border's alpha is set, since fill and border need different alphas of
        // the same colour.
        QColor fill = primary;
        fill.setAlphaF(0.10);
        primary.setAlphaF(0.55);
        painter.setPen(QPen(primary, 1.5));
        painter.setBrush(fill);
        // The inset is half the 1.5 pen width, so the whole stroke falls inside the widget instead
        // of being cut at its edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
    }
};

// The row's surface in the theme's menu-bar colour.
class RowSurface : public QWidget {
public:
    RowSurface() { setObjectName(QStringLiteral("toolbarRow")); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ToolbarTheme::themeOf(this).menuBarBackground);
        painter.drawRoundedRect(QRectF(rect()), kRowRadius, kRowRadius);
    }
};

// Empty when the option holds no strict decimal, which lets readDragBounds tell a missing value
// from a stored 0.
std::optional<double> readNumber(ToolbarCoreCalls& core, const char* key)
{
    return parseStrictDecimal(core.mainGetLocalOption(QString::fromLatin1(key)));
}

} // namespace

RemoteToolbar::RemoteToolbar(QString peerId, std::weak_ptr<FFI> ffi, ToolbarState& state,
                             ImageHookSetter setImageHook, ImageHookCleaner clearImageHook,
                             std::function<void()> /*rebuild*/, RemoteToolbarServices services,
                             QWidget* parent)
    : QWidget(parent), m_peerId(std::move(peerId)), m_ffi(std::move(ffi)), m_state(state),
      m_setImageHook(std::move(setImageHook)), m_clearImageHook(std::move(clearImageHook)),
      m_services(std::move(services))
{
    setObjectName(QStringLiteral("remoteToolbar"));
    // The address keeps the keys of toolbars alive at the same time distinct. The destructor
    // passes the same key to remove the hook.
    m_hookKey = QStringLiteral("remote_toolbar_%1").arg(quintptr(this));
    m_clock = m_services.clock;
    if (!m_clock) {
        m_ownClock = std::make_unique<QtDeferredRunner>();
        m_clock = m_ownClock.get();
    }
    // Must exist before the first rebuild, because inputRegion reads m_preview without a null
    // check.
    m_preview = new DragPreview(this);
    m_preview->hide();
    // The state outlives the toolbar, so the listeners hold a QPointer and do nothing once the
    // toolbar is gone.
    const QPointer<RemoteToolbar> self(this);
    const auto onFlag = [self](const bool&) {
        if (self)
            self->rebuild();
    };
    m_state.loaded().listen(onFlag);
    m_state.hide().listen(onFlag);
    m_state.collapse().listen(onFlag);
    m_state.pinFlag().listen(onFlag);
    if (m_services.stateGlobal)
        m_services.stateGlobal->fullscreen.listen(onFlag);
    // Runs before rebuild because a usable cached docking sets m_dockingReady here, which lets the
    // very first build show the toolbar. Without one the build stays empty until
    // syncDockingOptions finishes.
    initState();
    rebuild();
}

RemoteToolbar::~RemoteToolbar()
{
    ++m_dockingSyncEpoch;
    // A pending collapse finds the toolbar gone; the window's clock may already be gone itself.
    if (m_clearImageHook)
        m_clearImageHook(m_hookKey);
}

// Gives a null QUuid once the session is gone, so callers need no check of their own.
QUuid RemoteToolbar::sessionId() const
{
    const auto ffi = m_ffi.lock();
    return ffi ? ffi->sessionId() : QUuid();
}

// Runs work on a later turn of the event loop, when pending layout has had its chance. With this
// as the timer's context, Qt drops the work if the toolbar is destroyed first.
void RemoteToolbar::afterFrame(std::function<void()> work)
{
    QTimer::singleShot(0, this, std::move(work));
}

void RemoteToolbar::initState()
{
    // Only a starting value: applyCachedDocking sets it on every path.
    bool force = true;
    applyCachedDocking(force);
    const QPointer<RemoteToolbar> self(this);
    afterFrame([self, force] {
        if (!self)
            return;
        // The coroutine takes the toolbar and the flag as parameters, not captures. Parameters are
        // kept in the coroutine's frame, while captures would vanish with the lambda at the first
        // suspension.
        const auto start = [](QPointer<RemoteToolbar> toolbar, bool forced) -> QCoro::Task<> {
            co_await toolbar->syncDockingOptions(forced);
            // The toolbar may have been destroyed while the sync was suspended, so it is checked
            // again before m_state is touched.
            if (!toolbar)
                co_return;
            co_await toolbar->m_state.init(toolbar->sessionId());
        };
        runDetached(start(self, force), QStringLiteral("Failed to start the remote toolbar:"));
    });
    if (m_setImageHook) {
        m_setImageHook(m_hookKey, [self](bool inside) {
            if (!self)
                return;
            // Leaving the image does not cancel the countdown; autoCollapse checks the pointer
            // when it fires. Enter at 0 s and leave at 3 s, and the timer at 5 s does nothing.
            // Enter again at 4 s, and it fires at 9 s instead.
            if (inside)
                self->triggerAutoHide();
            self->m_pointerOverImage = inside;
        });
    }
    watchPeerInfo();
}

// Takes over the position remembered for this session and sets force to whether the following sync
// must read the stored options regardless. That is so when nothing is cached, or when the cache
// comes from multi-edge docking that is now disallowed. In both cases the docking fields stay
// untouched and the toolbar stays hidden until the sync.
void RemoteToolbar::applyCachedDocking(bool& force)
{
    const auto cached = m_services.memory
                            ? m_services.memory->cachedToolbarDockingOptions(sessionId().toString())
                            : std::nullopt;
    // core must be set, as it is used unchecked here, whereas memory may be null.
    const bool allowed =
        m_services.core->mainGetLocalBoolOptionSync(QString::fromLatin1(kAllowMultiEdgeOption));
    const bool stale = cached && cached->allowMultiEdgeDock && !allowed;
    force = !cached || stale;
    if (cached && !stale) {
        m_dockEdge = cached->edge;
        m_dockFraction = cached->fraction;
        // Takes the current option, not the cached flag. If the cache says false and the option is
        // now true, syncDockingOptions still notices, because it compares the option with the
        // cache's own flag.
        m_multiEdgeDockApplied = allowed;
        m_dockingReady = true;
    }
}

void RemoteToolbar::watchPeerInfo()
{
    const auto ffi = m_ffi.lock();
    if (!ffi)
        return;
    const std::shared_ptr<PeerInfo> pi = ffi->ffiModel().pi;
    // Each PeerInfo is listened to once. The listeners call didUpdateWidget, which comes back
    // here, so without this test every change would add another pair of listeners.
    if (m_watchedPeerInfo.lock() == pi)
        return;
    m_watchedPeerInfo = pi;
    const QPointer<RemoteToolbar> self(this);
    const auto changed = [self](const auto&) {
        if (self)
            self->didUpdateWidget();
    };
    pi->isSet.listen(changed);
    pi->displaysCount.listen(changed);
}

void RemoteToolbar::didUpdateWidget()
{
    // The session may hold a new PeerInfo object by now, which needs its own listeners.
    watchPeerInfo();
    const QPointer<RemoteToolbar> self(this);
    afterFrame([self] {
        if (self)
            runDetached(self->syncDockingOptions(false),
                        QStringLiteral("Failed to sync the toolbar docking:"));
    });
    rebuild();
}

// Starts the countdown anew, dropping one already running, so the delay counts from the latest
// call. Returns how many times it has been started.
int RemoteToolbar::triggerAutoHide()
{
    ++m_autoHideCounter;
    if (m_autoHide)
        m_clock->cancel(*m_autoHide);
    const QPointer<RemoteToolbar> self(this);
    m_autoHide = m_clock->schedule(kAutoHideDelay, [self] {
        if (!self)
            return;
        // Cleared before collapsing, so that a later triggerAutoHide does not cancel a handle that
        // has already fired.
        self->m_autoHide.reset();
        self->autoCollapse();
    });
    return m_autoHideCounter;
}

// When a condition fails nothing is scheduled again; the next countdown starts when the pointer
// enters the image or when rebuild sees a changed handle state.
void RemoteToolbar::autoCollapse()
{
    if (m_state.pin())
        return;
    // Only the flag: the stored toggle stays, so a new tab starts from it.
    if (!m_state.collapse().value() && m_pointerOverImage && !m_dragging)
        m_state.collapse().set(true);
}

void RemoteToolbar::setFullscreen(bool fullscreen)
{
    if (m_services.stateGlobal)
        m_services.stateGlobal->setFullscreen(fullscreen);
}

// The result belongs to the current frame, so it must not be kept across a rebuild.
QWidget* RemoteToolbar::rowItem(const QString& objectName) const
{
    return m_frame ? m_frame->findChild<QWidget*>(objectName) : nullptr;
}

void RemoteToolbar::rebuild()
{
    // The handle bar's grip callbacks drive the drag, so it must not be replaced meanwhile.
    // endDrag clears m_dragging and then calls rebuild, which catches up on whatever was put off
    // here.
    if (m_dragging) {
        m_rebuildPending = true;
        return;
    }
    m_rebuildPending = false;
    if (m_frame) {
        m_frame->hide();
        // Deferred because rebuild can be running inside a callback of the frame's own handle bar,
        // for instance gripReleased through endDrag. The pointers are cleared at once so that
        // nothing reaches the old widgets in the meantime.
        m_frame->deleteLater();
        m_frame = nullptr;
        m_handle = nullptr;
    }
    const bool shown = m_state.loaded().value() && m_dockingReady && !m_state.hide().value();
    if (!shown) {
        // Forgotten so that showing the toolbar expanded again counts as a new handle bar and
        // starts the countdown.
        m_handleBuiltFor.reset();
        updateInputRegion();
        return;
    }
    const bool horizontal = isHorizontalEdge(m_dockEdge);
    const bool collapsed = m_state.collapse().value();
    m_frame = new QWidget(this);
    m_frame->setObjectName(QStringLiteral("remote_toolbar_root"));
    const ThemeData& theme = ToolbarTheme::themeOf(this);
    m_frame->setProperty(ToolbarTheme::kDarkProperty, theme.isDark);
    m_frame->setStyleSheet(ToolbarTheme::themeData(theme));
    // Stacks row and handle bar across the edge: one above the other at the top or bottom, side by
    // side at the left or right.
    auto* layout = new QBoxLayout(horizontal ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, m_frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildHandle(horizontal);
    // Keeps the handle bar on the side facing the page: at the top the order is row then handle,
    // at the bottom handle then row.
    const bool rowFirst = m_dockEdge == ToolbarEdge::top || m_dockEdge == ToolbarEdge::left;
    QWidget* row = collapsed ? nullptr : buildRow(horizontal);
    if (row && rowFirst)
        layout->addWidget(row, 0, Qt::AlignCenter);
    layout->addWidget(m_handle, 0, Qt::AlignCenter);
    if (row && !rowFirst)
        layout->addWidget(row, 0, Qt::AlignCenter);
    m_frame->show();
    place();
    // m_dragging is false whenever this is reached. Rebuilds that leave the tuple equal, such as a
    // new display count or a pin toggle, do not restart the countdown; expanding from collapsed
    // changes it and does.
    const std::tuple<bool, bool, bool> handleFor{collapsed, m_dragging, m_multiEdgeDockApplied};
    if (m_handleBuiltFor != handleFor) {
        m_handleBuiltFor = handleFor;
        if (!collapsed)
            triggerAutoHide();
    }
    const QPointer<RemoteToolbar> self(this);
    afterFrame([self] {
        if (self)
            self->measure();
    });
}

// Builds the row without a parent; rebuild's layout adopts it. If the session is gone, the inputs
// taken from it keep their defaults.
QWidget* RemoteToolbar::buildRow(bool horizontal)
{
    const auto ffi = m_ffi.lock();
    ToolbarRowInputs inputs;
    if (ffi) {
        inputs.connType = ffi->connType();
        inputs.platform = ffi->ffiModel().pi->platform;
        inputs.version = ffi->ffiModel().pi->version;
        inputs.displayCount = ffi->ffiModel().pi->displaysCount.value();
    }
    inputs.privacyModeKey = m_services.privacyModeKey ? m_services.privacyModeKey() : QString();
    inputs.allowMonitorSwitchMainToolbar =
        m_services.core->mainGetLocalBoolOptionSync(QString::fromLatin1(kAllowMonitorSwitchOption));

    auto* items = new QWidget;
    items->setObjectName(QStringLiteral("toolbarItems"));
    auto* layout = new QBoxLayout(horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, items);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacing(4);
    for (const ToolbarRowItem item : toolbarRowItems(inputs)) {
        // Items of later work join here as they land.
        switch (item) {
        case ToolbarRowItem::pin:
            layout->addWidget(buildPinMenu(m_state, m_services.translate));
            break;
        case ToolbarRowItem::windowsLoginPaste: {
            // The callbacks lock the session on each call, so the button neither keeps it alive
            // nor works with outdated peer data.
            const std::weak_ptr<FFI> weak = m_ffi;
            VeskWindowsLoginPasteButton::Args args;
            args.isAvailable = [weak] {
                const auto session = weak.lock();
                return session && session->connType() == ConnType::defaultConn &&
                       session->ffiModel().pi->platform == QLatin1String("Windows") &&
                       session->ffiModel().keyboard();
            };
            // The token is the PeerInfo object itself, without its type. Replacing the peer
            // information gives a different pointer, and holding the old token keeps its address
            // from being reused.
            args.connectionToken = [weak]() -> std::shared_ptr<const void> {
                const auto session = weak.lock();
                return session ? std::shared_ptr<const void>(session->ffiModel().pi) : nullptr;
            };
            const std::shared_ptr<ClipboardTextReader> clipboard = m_services.clipboard;
            args.readClipboard = [clipboard]() -> QCoro::Task<std::optional<QString>> {
                if (!clipboard)
                    co_return std::nullopt;
                co_return co_await clipboard->readText();
            };
            const std::shared_ptr<ToolbarCoreCalls> core = m_services.core;
            args.sendText = [core, weak](QString text) -> QCoro::Task<> {
                // A lost session is thrown to whoever awaits the send; returning quietly would
                // look like success.
                const auto session = weak.lock();
                if (!session)
                    throw std::runtime_error("the session is gone");
                co_await core->sessionInputString(session->sessionId(), std::move(text));
            };
            const auto translate = m_services.translate;
            const auto toast = m_services.showToast;
            // Captures copies and not the toolbar, so a result that arrives after the row was
            // rebuilt can still be reported.
            args.onResult = [translate, toast](WindowsLoginPasteResult result) {
                const QString text = windowsLoginPasteResultText(result);
                if (toast)
                    toast(translate ? translate(text) : text);
            };
            const QString tooltip = QStringLiteral("Paste into Windows sign-in");
            args.tooltip = m_services.translate ? m_services.translate(tooltip) : tooltip;
            args.color = QColor(0xFF2C8CFF);
            auto* paste = new VeskWindowsLoginPasteButton(std::move(args));
            auto* holder = new QWidget;
            holder->setObjectName(QStringLiteral("windowsLoginPasteHolder"));
            auto* margins = new QHBoxLayout(holder);
            margins->setContentsMargins(2, 6, 2, 6);
            margins->addWidget(paste);
            layout->addWidget(holder);
            break;
        }
        default:
            break;
        }
    }
    layout->addSpacing(4);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("toolbarScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(items);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    items->adjustSize();
    const QSize wanted = items->sizeHint();
    const QSize room = size() - QSize(2, 2 + DraggableShowHide::kThickness);
    // The row is limited only along its edge and scrolls beyond that. A row wanting 1000 in a view
    // 800 wide gets min(1000, 798) = 798. In a view 30 wide the room of 28 is raised to 40, so the
    // row stays reachable.
    if (horizontal)
        scroll->setFixedSize(std::min(wanted.width(), std::max(room.width(), 40)), wanted.height());
    else
        scroll->setFixedSize(wanted.width(), std::min(wanted.height(), std::max(height() - 2, 40)));

    auto* surface = new RowSurface;
    auto* surfaceLayout = new QVBoxLayout(surface);
    surfaceLayout->setContentsMargins(0, 0, 0, 0);
    surfaceLayout->addWidget(scroll);
    return ToolbarTheme::borderWrapper(ToolbarTheme::themeOf(this), surface, kRowRadius);
}

// Reads the bounds once per toolbar, so a later change of these options does not reach its drags,
// although syncDockingOptions reads them afresh each time.
void RemoteToolbar::readDragBounds()
{
    if (m_boundsRead)
        return;
    m_boundsRead = true;
    ToolbarCoreCalls& core = *m_services.core;
    const auto bound = [&core](const char* key, double fallback, const char* defaultText) {
        const std::optional<double> value = readNumber(core, key);
        if (value)
            return *value;
        // A missing or unreadable bound is replaced by its default in the stored options as well.
        runDetached(core.mainSetLocalOption(QString::fromLatin1(key), QString::fromLatin1(defaultText)),
                    QStringLiteral("Failed to store a toolbar bound:"));
        return fallback;
    };
    const double left = bound(kDragLeftOption, 0, "0.0");
    const double right = bound(kDragRightOption, 1, "1.0");
    std::tie(m_leftBound, m_rightBound) = sanitizedBounds(left, right);
}

void RemoteToolbar::buildHandle(bool /*horizontal*/)
{
    readDragBounds();
    // Fixed when the handle bar is built. Rebuilds and docking syncs both wait for a drag to end,
    // so the rule cannot change in the middle of one.
    m_dragAllowMultiEdge = m_multiEdgeDockApplied;
    DraggableShowHide::Args args;
    args.edge = m_dockEdge;
    args.collapsed = m_state.collapse().value();
    args.fullscreen = m_services.stateGlobal && m_services.stateGlobal->fullscreen.value();
    args.allowMultiEdgeDock = m_dragAllowMultiEdge;
    args.translate = m_services.translate;
    args.toolbar = this;
    const QPointer<RemoteToolbar> self(this);
    args.onGripPressed = [self](QPointF p) {
        if (self)
            self->gripPressed(p);
    };
    args.onGripMoved = [self](QPointF p) {
        if (self)
            self->gripMoved(p);
    };
    args.onGripReleased = [self] {
        if (self)
            self->gripReleased();
    };
    args.setFullscreen = [self](bool value) {
        if (self)
            self->setFullscreen(value);
    };
    args.setMinimize = [self] {
        if (self && self->m_services.minimize)
            self->m_services.minimize();
    };
    // Goes through the state's own switch with the session, while autoCollapse sets only the flag.
    args.switchCollapse = [self] {
        if (self)
            runDetached(self->m_state.switchCollapse(self->sessionId()),
                        QStringLiteral("Failed to collapse:"));
    };
    m_handle = new DraggableShowHide(std::move(args));
}

// Positions the frame from its size hint, the docked edge and the fraction along it. The input
// region must follow each move, or the mask would still cut out the old place.
void RemoteToolbar::place()
{
    if (!m_frame)
        return;
    m_frame->adjustSize();
    const QSizeF frame = m_frame->sizeHint();
    const QPointF at = toolbarOffsetForEdge(m_dockEdge, size(), frame, m_dockFraction);
    m_frame->setGeometry(QRectF(at, frame).toRect());
    updateInputRegion();
}

// Records the laid-out size that sizes the drag and its preview. It is left alone during a drag so
// that the preview box does not change under the pointer.
void RemoteToolbar::measure()
{
    if (!m_frame || m_dragging)
        return;
    const QSizeF laidOut = m_frame->size();
    if (m_toolbarSize != laidOut)
        m_toolbarSize = laidOut;
}

// During a drag only the preview is placed anew for the new size, since rebuild would be put off
// anyway.
void RemoteToolbar::resizeEvent(QResizeEvent*)
{
    if (m_frame && !m_dragging)
        rebuild(); // the row's room along its axis follows the view
    else
        updatePreview();
}

// This also serves as the widget's mask, which clips drawing as well as input, so a part left out
// here would be invisible too.
QRegion RemoteToolbar::inputRegion() const
{
    QRegion region;
    if (m_frame && m_frame->isVisible())
        region += m_frame->geometry();
    if (m_copy && m_copy->isVisible())
        region += m_copy->geometry();
    if (m_preview->isVisible())
        region += m_preview->geometry(); // only while a drag holds the pointer
    return region;
}

void RemoteToolbar::updateInputRegion()
{
    const QRegion region = inputRegion();
    if (region.isEmpty())
        clearMask();
    else
        setMask(region);
    // Without a mask the widget covers the whole page, so while nothing is shown it must let the
    // pointer through to what lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents, region.isEmpty());
    emit inputRegionChanged();
}

void showKBLayoutTypeChooserIfNeeded(const QString& /*peerPlatform*/, OverlayDialogManager& /*dialogManager*/)
{
}
