#include "widgets/dialog_layer.h"

#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>

DialogLayer::DialogLayer(QColor tint, Build build, QWidget* parent)
    : QWidget(parent), m_tint(tint), m_build(std::move(build)), m_layout(new QGridLayout(this))
{
    m_layout->setContentsMargins(40, 24, 40, 24);
    rebuild();
}

void DialogLayer::rebuild()
{
    const QPointer<DialogLayer> self(this);
    QWidget* control = m_build([self] {
        if (self)
            self->rebuild();
    });
    if (m_control) {
        m_layout->removeWidget(m_control);
        // The old control may be running the handler that asked for the rebuild.
        m_control->hide();
        m_control->deleteLater();
    }
    m_control = control;
    if (control)
        m_layout->addWidget(control, 0, 0, Qt::AlignCenter);
}

void DialogLayer::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), m_tint);
}

void DialogLayer::mousePressEvent(QMouseEvent* event)
{
    event->accept(); // the tint catches the pointer
}

void DialogLayer::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // A release inside the dialog (one its controls did not take) is an inner tap.
    const bool innerTap = m_control && m_control->geometry().contains(event->position().toPoint());
    if (!innerTap && onMaskClick)
        onMaskClick();
}
