/*
 * Ties a shared blocking flag to a content area and its optional dark mask. Entering the area
 * starts a check that is handed the flag, and leaving clears it; changes to the flag come back
 * through the listener to follow(), which updates the holder and the mask together.
 */
#include "widgets/remote_block.h"

#include "common/dialog_services.h"
#include "utils/detached_task.h"
#include "widgets/prevent_mouse_key.h"

#include <QPointer>

RemoteBlock::RemoteBlock(DialogServices& services, Observable<bool>& block, QWidget* content, bool mask,
                         Check use, QWidget* parent)
    : QWidget(parent), m_services(services), m_block(block), m_use(std::move(use))
{
    m_holder = new PreventMouseKey(block.value(), content, this);
    if (mask) {
        m_mask = new QWidget(this);
        m_mask->setObjectName(QStringLiteral("remoteBlockMask"));
        m_mask->setAttribute(Qt::WA_StyledBackground);
        m_mask->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 128);"));
        // The mask only darkens; mouse events pass through it to the holder, which decides whether
        // to swallow them.
        m_mask->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    const QPointer<RemoteBlock> self(this);
    m_block.listen([self](const bool& blocked) {
        if (self)
            self->follow(blocked);
    });
    // Sets the mask's first state; otherwise a child widget would appear with its parent even when
    // nothing is blocked.
    follow(block.value());
}

QSize RemoteBlock::sizeHint() const
{
    return m_holder->sizeHint();
}

void RemoteBlock::follow(bool blocked)
{
    m_holder->setBlocked(blocked);
    if (m_mask) {
        m_mask->setVisible(blocked);
        m_mask->raise();
    }
}

void RemoteBlock::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    runDetached(m_services.shouldBeBlocked(m_block, this, m_use), QStringLiteral("shouldBeBlocked failed:"));
}

void RemoteBlock::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    // The flag is shared, so leaving lifts the block for everything else that follows it.
    m_block.set(false);
}

// No layout manages the children, so the holder and the mask are stretched over the whole area
// here.
void RemoteBlock::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_holder->setGeometry(rect());
    if (m_mask)
        m_mask->setGeometry(rect());
}

RemoteBlock* buildRemoteBlock(DialogServices& services, Observable<bool>& block, QWidget* content, bool mask,
                              RemoteBlock::Check use)
{
    return new RemoteBlock(services, block, content, mask, std::move(use));
}
