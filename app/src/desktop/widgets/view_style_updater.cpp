/*
 * Keeps the child filling this widget and folds a burst of resizes into one report. Each new size
 * is remembered, and a zero timer then updates the view style and passes the size to the input
 * side.
 */
#include "desktop/widgets/view_style_updater.h"

#include "models/input_sink.h"

#include <QResizeEvent>
#include <QTimer>

ViewStyleUpdater::ViewStyleUpdater(std::function<void()> updateViewStyle, InputSink& input, QWidget* child,
                                   QWidget* parent)
    : QWidget(parent), m_updateViewStyle(std::move(updateViewStyle)), m_input(input), m_child(child)
{
    if (child)
        child->setParent(this);
}

void ViewStyleUpdater::resizeEvent(QResizeEvent* event)
{
    if (m_child)
        m_child->setGeometry(rect());
    onSize(QSizeF(event->size()));
}

void ViewStyleUpdater::onSize(QSizeF size)
{
    if (m_lastSize == size)
        return;
    // Stored before the scheduled test: 810x600 then 820x600 in one turn yields one report, with
    // 820x600.
    m_lastSize = size;
    if (m_updateScheduled)
        return;
    m_updateScheduled = true;
    // At the end of this turn; the timer dies with the control, so a gone updater does nothing.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the callbacks, so a resize they cause can schedule another report.
        m_updateScheduled = false;
        if (!m_lastSize)
            return;
        if (m_updateViewStyle)
            m_updateViewStyle();
        m_input.updateImageWidgetSize(*m_lastSize);
    });
}
