/*
 * Lays a child out to fill this widget and disables it while the shared flag is set. The
 * constructor subscribes to the flag and applies its current value; later changes arrive through
 * follow. The pointer feeds back into the flag, since leaving clears it for whoever else shares
 * it.
 */
#include "common/widgets/remote_block.h"

#include <QPointer>
#include <QVBoxLayout>

RemoteBlock::RemoteBlock(QWidget* child, Observable<bool>& blocked, bool mask, std::function<void()> recheck,
                         QWidget* parent)
    : QWidget(parent), m_child(child), m_blocked(blocked), m_recheck(std::move(recheck))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_child);
    if (mask) {
        m_cover = new QWidget(this);
        m_cover->setObjectName(QStringLiteral("remoteBlockCover"));
        m_cover->setStyleSheet(QStringLiteral("#remoteBlockCover { background-color: rgba(0, 0, 0, 128); }"));
        m_cover->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_cover->hide();
    }
    // The subscription is not undone here and the flag outlives the widget, so the guarded pointer
    // makes a late notification do nothing.
    const QPointer<RemoteBlock> self(this);
    m_blocked.listen([self](bool value) {
        if (self)
            self->follow(value);
    });
    follow(m_blocked.value());
}

void RemoteBlock::follow(bool blocked)
{
    // A disabled child takes neither pointer nor keyboard input; this widget still sees the pointer.
    m_child->setEnabled(!blocked);
    if (m_cover) {
        // The cover is outside the layout, so its geometry is set by hand here and again on
        // resize; raise puts it above the child.
        m_cover->setGeometry(rect());
        m_cover->setVisible(blocked);
        m_cover->raise();
    }
}

void RemoteBlock::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    if (m_recheck)
        m_recheck();
}

void RemoteBlock::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_blocked.set(false);
}

void RemoteBlock::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_cover)
        m_cover->setGeometry(rect());
}
