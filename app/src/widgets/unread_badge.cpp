#include "widgets/unread_badge.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>

UnreadBadge::UnreadBadge(Observable<int>* count, int size, int fontSize, QWidget* parent)
    : QWidget(parent), m_size(size), m_fontSize(fontSize)
{
    setObjectName(QStringLiteral("unreadBadge"));
    setFixedSize(size, size);
    if (count) {
        const QPointer<UnreadBadge> self(this);
        count->listen([self](const int& value) {
            if (self)
                self->follow(value);
        });
        follow(count->value());
    } else {
        follow(0);
    }
}

QString UnreadBadge::text() const
{
    return m_count >= 1 ? QString::number(m_count) : QString();
}

void UnreadBadge::follow(int count)
{
    m_count = count;
    setVisible(count >= 1);
    update();
}

void UnreadBadge::paintEvent(QPaintEvent*)
{
    if (m_count < 1)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::red);
    painter.drawEllipse(rect());
    QFont font = painter.font();
    font.setPointSize(m_fontSize);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

UnreadBadge* unreadMessageCountBuilder(Observable<int>* count, int size, int fontSize)
{
    return new UnreadBadge(count, size, fontSize);
}

QWidget* unreadTopRightBuilder(Observable<int>& count, QWidget* icon)
{
    auto* stack = new QWidget;
    auto* grid = new QGridLayout(stack);
    grid->setContentsMargins(0, 0, 0, 0);
    if (!icon) {
        auto* chat = new QLabel(QStringLiteral("💬"));
        chat->setObjectName(QStringLiteral("chatIcon"));
        icon = chat;
    }
    grid->addWidget(icon, 0, 0, Qt::AlignCenter);
    grid->addWidget(unreadMessageCountBuilder(&count, 12, 8), 0, 0, Qt::AlignTop | Qt::AlignRight);
    return stack;
}
