/*
 * Shows the controller's tabs in a scrolling row without visible scroll bars and keeps a list of
 * those not sufficiently in view. A change of controller state or theme rebuilds the whole row;
 * scrolling, resizing and rebuilding lead to updateVisibility(), which measures the tabs and
 * signals changes to the list. Wheel input and the controller's scroll requests both end in
 * animateTo(), which moves the hidden horizontal scroll bar, whose value is the shared scroll
 * position.
 */
#include "desktop/widgets/tab_strip.h"

#include "desktop/widgets/desktop_tab_item.h"
#include "models/desktop_tab_controller.h"
#include "models/my_theme.h"

#include <QHBoxLayout>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QWheelEvent>

TabStrip::TabStrip(Context context, QWidget* parent)
    : QScrollArea(parent), m_controller(context.controller), m_theme(context.theme),
      m_options(context.options), m_labelText(std::move(context.labelText)),
      m_translatedNoTooltip(context.translatedNoTooltip), m_openMenu(std::move(context.openMenu)),
      m_clock(context.clock)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(false);
    // Shrink-wrapped: as wide as its tabs where the bar has room, narrower (scrolling) where not.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_content = new QWidget;
    m_content->setAutoFillBackground(false);
    m_row = new QHBoxLayout(m_content);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    // Keeps the content at the size its tabs ask for, so in a narrow bar they scroll instead of
    // shrinking.
    m_row->setSizeConstraint(QLayout::SetFixedSize);
    setWidget(m_content);
    // setWidget makes the content paint a background of its own: the bar's shows through instead.
    m_content->setAutoFillBackground(false);

    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &TabStrip::updateVisibility);
    connect(&m_controller, &DesktopTabController::stateChanged, this, &TabStrip::rebuild);
    m_scrollToken = m_controller.scrollController().attach([this](int index) { bringIntoView(index); });
    connect(&m_theme, &MyTheme::changed, this, &TabStrip::rebuild);
    rebuild();
}

TabStrip::~TabStrip()
{
    // The pending callback uses this object and must not fire after it is gone; the same holds for
    // the attached scroll callback.
    if (m_scrollDebounce)
        m_clock.cancel(*m_scrollDebounce);
    m_controller.scrollController().detach(m_scrollToken);
}

// Goes through the layout because tabs dropped by rebuild() stay children of the content until
// their deferred deletion.
QList<DesktopTabItem*> TabStrip::items() const
{
    QList<DesktopTabItem*> result;
    for (int i = 0; i < m_row->count(); ++i) {
        if (auto* item = qobject_cast<DesktopTabItem*>(m_row->itemAt(i)->widget()))
            result.append(item);
    }
    return result;
}

void TabStrip::rebuild()
{
    while (QLayoutItem* old = m_row->takeAt(0)) {
        if (QWidget* widget = old->widget()) {
            widget->hide();
            // Later: the click that changed the state may still run in it.
            widget->deleteLater();
        }
        delete old;
    }
    const auto& tabs = m_controller.state().tabs;
    const int count = static_cast<int>(tabs.size());
    const DesktopTabType type = m_controller.tabType();
    // An install window shows no tabs, and a main window none while it has just one; with two it
    // shows both.
    const bool empty = type == DesktopTabType::install || (type == DesktopTabType::main && count == 1);
    if (!empty) {
        const int selected = m_controller.state().selected;
        for (int i = 0; i < count; ++i) {
            const TabInfo& tab = tabs[static_cast<std::size_t>(i)];
            const QString text = m_labelText ? m_labelText(tab.label) : tab.label;
            // The three flags mean selected, just before the selected tab, and last. With 4 tabs
            // and selected = 2 they go to tabs 2, 1 and 3.
            DesktopTabItem::Context item{m_controller,
                                         m_theme,
                                         m_options,
                                         text,
                                         m_translatedNoTooltip ? QString() : text,
                                         i == selected,
                                         i + 1 == selected,
                                         i + 1 == count,
                                         m_openMenu};
            m_row->addWidget(new DesktopTabItem(tab, i, std::move(item), m_content));
        }
    }
    int width = 0;
    for (DesktopTabItem* item : items())
        width += item->sizeHint().width();
    m_content->adjustSize();
    // sizeHint() returns this maximum. The sum equals the content's width because the row has no
    // margins or spacing: three tabs of 120 px give 360.
    setMaximumWidth(width);
    updateGeometry();
    // After layout: fractions depend on the new geometry.
    QMetaObject::invokeMethod(this, &TabStrip::updateVisibility, Qt::QueuedConnection);
}

QSize TabStrip::sizeHint() const
{
    // Shrink-wrapped to its tabs.
    return {maximumWidth(), 28};
}

bool TabStrip::canScroll() const
{
    return horizontalScrollBar()->maximum() > 0;
}

// A tab at x = 200, 100 px wide, in a 250 px viewport at offset 0 shows 50 / 100 = 0.5 and counts
// as invisible; at offset 25 it shows 0.75, which is enough. Zero width counts as fully visible
// and avoids a division by zero.
void TabStrip::updateVisibility()
{
    const QRect visible(horizontalScrollBar()->value(), 0, viewport()->width(), viewport()->height());
    for (DesktopTabItem* item : items()) {
        const QRect geometry = item->geometry();
        const double fraction =
            geometry.width() > 0 ? double(visible.intersected(geometry).width()) / geometry.width() : 1.0;
        onVisibilityChanged(item->key(), fraction);
    }
}

void TabStrip::onVisibilityChanged(const QString& key, double fraction)
{
    // Compared at the end so that only a real change is signalled. This runs per tab, so one pass
    // may signal more than once.
    const QStringList before = m_invisibleTabKeys;
    if (fraction >= kVisibleFraction) {
        m_invisibleTabKeys.removeAll(key);
    } else {
        if (!m_invisibleTabKeys.contains(key))
            m_invisibleTabKeys.append(key);
        m_invisibleTabKeys.removeIf([this](const QString& k) { return m_controller.indexOf(k) < 0; });
    }
    if (m_invisibleTabKeys != before)
        emit invisibleTabKeysChanged();
}

void TabStrip::wheelEvent(QWheelEvent* event)
{
    if (!canScroll())
        return QScrollArea::wheelEvent(event);
    // Wheel up (away from the user) scrolls towards the first tab.
    const QPoint pixels = event->pixelDelta();
    // One notch up is 120, giving -100 and a target 2.5 * 100 = 250 px further left. Each event
    // replaces the delta and restarts the 50 ms wait, so a burst scrolls once, by its last event.
    m_pendingDelta = pixels.isNull() ? -event->angleDelta().y() * 100.0 / 120.0 : -double(pixels.y());
    if (m_scrollDebounce)
        m_clock.cancel(*m_scrollDebounce);
    m_scrollDebounce = m_clock.schedule(std::chrono::milliseconds(kWheelDebounceMs), [this] {
        m_scrollDebounce.reset();
        animateTo(static_cast<int>(horizontalScrollBar()->value() + kWheelFactor * m_pendingDelta),
                  kWheelAnimationMs);
    });
    event->accept();
}

void TabStrip::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    updateVisibility();
}

void TabStrip::animateTo(int offset, int durationMs)
{
    QScrollBar* bar = horizontalScrollBar();
    offset = std::clamp(offset, bar->minimum(), bar->maximum());
    // Two running animations would both write the bar's value. The stopped one deletes itself, and
    // the guarded pointer then turns null.
    if (m_animation)
        m_animation->stop();
    auto* animation = new QPropertyAnimation(bar, "value", this);
    animation->setDuration(durationMs);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(bar->value());
    animation->setEndValue(offset);
    m_animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void TabStrip::bringIntoView(int index)
{
    const QList<DesktopTabItem*> tabs = items();
    if (index < 0 || index >= tabs.size())
        return;
    const QRect geometry = tabs[index]->geometry();
    const int value = horizontalScrollBar()->value();
    const int width = viewport()->width();
    // A tab cut off on the left is aligned left, one beyond the right end is aligned right.
    // QRect::right() is inclusive, hence the + 1: 299 with a width of 250 gives 50, and the view
    // covers 50 to 299.
    if (geometry.left() < value)
        animateTo(geometry.left(), kBringIntoViewMs);
    else if (geometry.right() > value + width)
        animateTo(geometry.right() - width + 1, kBringIntoViewMs);
}
