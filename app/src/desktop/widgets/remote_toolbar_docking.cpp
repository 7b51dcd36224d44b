// The remote toolbar's docking: the synchronisation with the stored position and the drag.
#include "common/lifetime_guard.h"
#include "desktop/widgets/remote_toolbar.h"
#include "desktop/widgets/remote_toolbar_handle.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/peer_info.h"
#include "utils/detached_task.h"
#include "widgets/toolbar/remote_toolbar_memory.h"
#include "widgets/toolbar/toolbar_core_calls.h"

#include <QPainter>

namespace {

// The picture of the handle bar that follows the pointer.
class DragCopy : public QWidget {
public:
    DragCopy(QPixmap picture, QWidget* parent) : QWidget(parent), m_picture(std::move(picture))
    {
        setObjectName(QStringLiteral("toolbarDragCopy"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Sized in logical pixels: at a device pixel ratio of 2, a 200 by 40 picture gives a
        // widget of 100 by 20, matching the handle bar it was taken from.
        resize(m_picture.deviceIndependentSize().toSize());
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawPixmap(0, 0, m_picture); }

private:
    QPixmap m_picture;
};

} // namespace

// Brings edge and fraction in line with the stored options and the multi-edge setting, then caches
// them and rebuilds if something changed. Every call takes a new epoch, so an older call still
// waiting for an option stops at its next check and the latest one wins. Without force it ends
// early when the cache was made under the same setting.
QCoro::Task<> RemoteToolbar::syncDockingOptions(bool force)
{
    const int epoch = ++m_dockingSyncEpoch;
    if (m_dragging) {
        deferDockingOptionsSync();
        co_return;
    }
    const auto ffi = m_ffi.lock();
    if (!ffi)
        co_return;
    const QUuid session = ffi->sessionId();
    const QString sessionKey = session.toString();
    const std::shared_ptr<ToolbarCoreCalls> core = m_services.core;
    // The drag epoch moves at both the start and the end of a drag, so even a drag that began and
    // finished during the waits below is noticed.
    const int dragEpoch = m_dragEpoch;
    const bool allowed = core->mainGetLocalBoolOptionSync(QString::fromLatin1(kAllowMultiEdgeOption));
    const auto cached =
        m_services.memory ? m_services.memory->cachedToolbarDockingOptions(sessionKey) : std::nullopt;
    // Nothing is known about the peer yet. The listener on isSet calls didUpdateWidget, which
    // syncs again.
    if (!cached && !ffi->ffiModel().pi->isSet.value())
        co_return;
    const bool previous = cached ? cached->allowMultiEdgeDock : m_multiEdgeDockApplied;
    if (!force && cached && allowed == previous) {
        m_dockingSyncPending = false;
        co_return;
    }
    const LifetimeGuard guard(this);
    // The guard is tested first, because the epoch is a member and may only be read while the
    // toolbar exists.
    const auto moved = [&] { return !guard || epoch != m_dockingSyncEpoch; };
    const QString fractionStored =
        (co_await core->sessionGetOption(session, QString::fromLatin1(kFractionOption))).value_or(QString());
    if (moved())
        co_return;
    const QString dragX =
        (co_await core->sessionGetOption(session, QString::fromLatin1(kDragXOption))).value_or(QString());
    if (moved())
        co_return;

    ToolbarEdge edge = ToolbarEdge::top;
    QString fractionSource = fractionStored;
    bool storeFromCache = false;
    // Without multi-edge docking the edge is the top whatever is stored. Otherwise the stored edge
    // is read, except when the setting has just been switched on for a cached session. A toolbar
    // cached at the top at 0.3 then stays there, and that position is written over the stored one
    // below.
    if (!allowed) {
        edge = ToolbarEdge::top;
    } else if (force || previous || !cached) {
        const QString stored =
            (co_await core->sessionGetOption(session, QString::fromLatin1(kEdgeOption))).value_or(QString());
        if (moved())
            co_return;
        edge = parseToolbarEdge(stored);
    } else {
        // Docking to every edge was just allowed: the toolbar stays where the cache has it.
        edge = cached->edge;
        fractionSource = fractionText(cached->fraction);
        storeFromCache = true;
    }
    const QString raw = toolbarRawFraction(edge, dragX, allowed, fractionSource);
    const double left =
        parseStrictDecimal(core->mainGetLocalOption(QString::fromLatin1(kDragLeftOption))).value_or(0);
    const double right =
        parseStrictDecimal(core->mainGetLocalOption(QString::fromLatin1(kDragRightOption))).value_or(1);
    const auto [least, greatest] =
        fractionBoundsForEdge(edge, sanitizedBounds(left, right).first, sanitizedBounds(left, right).second);
    // A missing or unreadable fraction counts as the middle and is then clamped: with bounds of
    // 0.6 and 1 it would become 0.6.
    const double fraction = std::clamp(parseStrictDecimal(raw).value_or(0.5), least, greatest);
    if (moved())
        co_return;
    // A drag took place during the waits, so the values read may be older than where the user put
    // the toolbar. They are dropped and a new sync is requested.
    if (m_dragging || m_dragEpoch != dragEpoch) {
        deferDockingOptionsSync();
        co_return;
    }
    // Worked out before the fields are overwritten. m_dockingReady counts as a change because the
    // first sync must show the toolbar even when its result equals the defaults.
    const bool changed = m_dockEdge != edge || m_dockFraction != fraction ||
                         m_multiEdgeDockApplied != allowed || !m_dockingReady;
    m_dockEdge = edge;
    m_dockFraction = fraction;
    m_multiEdgeDockApplied = allowed;
    m_dockingReady = true;
    if (m_services.memory)
        m_services.memory->cacheToolbarDockingOptions(edge, allowed, sessionKey, fraction);
    m_dockingSyncPending = false;
    // Written only when the position did not come from the stored edge: forced to the top, or
    // taken from the cache.
    if (!allowed || storeFromCache) {
        runDetached(core->sessionPeerOption(session, QString::fromLatin1(kEdgeOption), toolbarEdgeName(edge)),
                    QStringLiteral("Failed to store the toolbar edge:"));
        runDetached(
            core->sessionPeerOption(session, QString::fromLatin1(kFractionOption), fractionText(fraction)),
            QStringLiteral("Failed to store the toolbar place:"));
    }
    if (changed)
        rebuild();
}

// During a drag this only leaves the mark, and endDrag queues the sync; otherwise it is queued at
// once.
void RemoteToolbar::deferDockingOptionsSync()
{
    m_dockingSyncPending = true;
    if (!m_dragging)
        syncDockingOptionsAfterDragIfNeeded();
}

// The mark stays set here; syncDockingOptions clears it once it has settled the docking.
void RemoteToolbar::syncDockingOptionsAfterDragIfNeeded()
{
    if (!m_dockingSyncPending)
        return;
    const QPointer<RemoteToolbar> self(this);
    afterFrame([self] {
        if (self)
            runDetached(self->syncDockingOptions(false),
                        QStringLiteral("Failed to sync the toolbar docking:"));
    });
}

// Records, once per drag, where the pointer holds the toolbar. With the toolbar's corner at (300,
// 0) and a press at (340, 10), the offset is (40, 10) and the grab along the top edge is 40. Later
// calls change nothing until endDrag resets it.
void RemoteToolbar::fixGrabOffset(QPointF position)
{
    if (m_grabOffset)
        return;
    m_dragToolbarSize = toolbarSizeForEdge(m_dockEdge, m_toolbarSize);
    const QPointF corner = toolbarOffsetForEdge(m_dockEdge, size(), *m_dragToolbarSize, m_dockFraction);
    m_grabOffset = position - corner;
    m_grabAlongEdge = isHorizontalEdge(m_dockEdge) ? m_grabOffset->x() : m_grabOffset->y();
}

// Only remembers the point; a drag begins in gripMoved once the pointer has gone far enough.
void RemoteToolbar::gripPressed(QPointF position)
{
    m_pointerDownPosition = position;
}

void RemoteToolbar::gripMoved(QPointF position)
{
    if (!m_pointerDownPosition)
        return;
    if (!m_dragging) {
        // Horizontal and vertical distance are added: 6 across and 4 down count as 10.
        if ((position - *m_pointerDownPosition).manhattanLength() < DraggableShowHide::dragStartDistance())
            return;
        // Start.
        ++m_dragEpoch;
        // Measured from the press and not the current position, so the toolbar does not slip by
        // the distance it took to start the drag.
        fixGrabOffset(*m_pointerDownPosition);
        m_dragging = true;
        m_previewEdge = m_dockEdge;
        m_previewFraction = m_dockFraction;
        if (m_handle) {
            m_copyGrab = m_handle->mapFrom(this, *m_pointerDownPosition);
            delete m_copy;
            // The picture is taken before setGhost changes the handle bar, so the copy shows its
            // normal look.
            m_copy = new DragCopy(m_handle->grab(), this);
            m_copy->move(m_handle->mapTo(this, QPoint(0, 0)));
            m_copy->show();
            m_handle->setGhost(true);
        }
    }
    // Each move.
    fixGrabOffset(position);
    const QSizeF view = size();
    // The edge is settled first, because the toolbar's size and the axis of the fraction below
    // depend on it.
    m_previewEdge = nearestToolbarEdge(position, view, m_dragAllowMultiEdge, m_dockEdge, m_previewEdge);
    const QSizeF toolbar = toolbarSizeForEdge(*m_previewEdge, m_dragToolbarSize);
    const bool horizontal = isHorizontalEdge(*m_previewEdge);
    const double extent = horizontal ? toolbar.width() : toolbar.height();
    // The toolbar may be shorter along the new edge. A grab at 300 on a side only 200 long becomes
    // 200, which keeps the pointer within the box.
    const double grab = std::clamp(m_grabAlongEdge.value_or(0), 0.0, std::max(extent, 0.0));
    // The stored left and right bounds hold for the top and bottom edges only; the sides use the
    // full range from 0 to 1.
    m_previewFraction =
        horizontal ? fractionForAlignedDrag(position.x(), grab, m_leftBound, view.width(), m_rightBound,
                                            toolbar.width())
                   : fractionForAlignedDrag(position.y(), grab, 0, view.height(), 1, toolbar.height());
    if (m_copy) {
        QPointF at = position - m_copyGrab;
        if (!m_dragAllowMultiEdge) {
            // Only sideways along the edge in force.
            if (isHorizontalEdge(m_dockEdge))
                at.setY(m_copy->y());
            else
                at.setX(m_copy->x());
        }
        m_copy->move(at.toPoint());
    }
    updatePreview();
}

void RemoteToolbar::gripReleased()
{
    // A press that never became a drag leaves the docking as it was.
    if (!m_dragging) {
        m_pointerDownPosition.reset();
        return;
    }
    endDrag();
}

// Turns the last preview into the docked position. The preview is copied out before the drag state
// is reset, and m_dragging must be false before the sync and rebuild, which both hold back while
// it is set.
void RemoteToolbar::endDrag()
{
    const std::optional<ToolbarEdge> edge = m_previewEdge;
    const std::optional<double> fraction = m_previewFraction;
    m_previewEdge.reset();
    m_previewFraction.reset();
    m_dragging = false;
    ++m_dragEpoch;
    m_pointerDownPosition.reset();
    m_grabOffset.reset();
    m_grabAlongEdge.reset();
    m_dragToolbarSize.reset();
    // Cleared before updatePreview, whose input region would otherwise still read the copy.
    delete m_copy;
    m_copy = nullptr;
    updatePreview();
    // This only queues the sync for a later loop turn, so it runs after the new position has been
    // cached below.
    syncDockingOptionsAfterDragIfNeeded();
    if (edge && fraction) {
        m_dockEdge = *edge;
        m_dockFraction = *fraction;
        const auto ffi = m_ffi.lock();
        // Without a session the toolbar still moves, but nothing is cached or stored.
        if (ffi) {
            const QUuid session = ffi->sessionId();
            // Cached with the rule the drag followed. If the option changed meanwhile, the queued
            // sync sees the difference and applies it.
            if (m_services.memory)
                m_services.memory->cacheToolbarDockingOptions(*edge, m_dragAllowMultiEdge, session.toString(),
                                                              *fraction);
            ToolbarCoreCalls& core = *m_services.core;
            const QString text = fractionText(*fraction);
            runDetached(
                core.sessionPeerOption(session, QString::fromLatin1(kEdgeOption), toolbarEdgeName(*edge)),
                QStringLiteral("Failed to store the toolbar edge:"));
            runDetached(core.sessionPeerOption(session, QString::fromLatin1(kFractionOption), text),
                        QStringLiteral("Failed to store the toolbar place:"));
            // The drag-x option is kept up to date only while docking is limited to one edge.
            if (!m_dragAllowMultiEdge)
                runDetached(core.sessionPeerOption(session, QString::fromLatin1(kDragXOption), text),
                            QStringLiteral("Failed to store the toolbar place:"));
        }
    }
    // Shows the toolbar at its new place with a fresh handle bar in place of the ghost.
    rebuild();
}

void RemoteToolbar::updatePreview()
{
    const bool shown = m_dragging && m_previewEdge && m_previewFraction;
    if (shown) {
        // Uses the same placement as place(), so the box marks where a drop would put the toolbar.
        const QSizeF box = toolbarSizeForEdge(*m_previewEdge, m_toolbarSize);
        const QPointF at = toolbarOffsetForEdge(*m_previewEdge, size(), box, *m_previewFraction);
        m_preview->setGeometry(QRectF(at, box).toRect());
        // Keeps the box beneath the toolbar and the dragged copy.
        m_preview->lower();
    }
    // Visibility is set before the input region is refreshed, because inputRegion counts only
    // visible parts.
    m_preview->setVisible(shown);
    updateInputRegion();
}
