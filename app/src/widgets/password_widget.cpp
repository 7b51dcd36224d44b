/*
 * Wraps a password field with a drawn lock in front and an eye button behind that switches between
 * hidden and readable text. The constructor makes the button first, because the field takes it as
 * an option, and then ties its click to the field and to the icon. If asked to, the widget focuses
 * the field a moment after it is first shown.
 */
#include "widgets/password_widget.h"

#include "common/dialog_services.h"
#include "widgets/dialog_text_field.h"

#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QColor kPrimary = QColor::fromRgba(0xFF0071FF); // the light theme's primary colour

QIcon drawnIcon(const std::function<void(QPainter&)>& draw)
{
    // At a ratio of 2 the 40 by 40 pixels form a 20 by 20 drawing area, which is what the icon
    // coordinates below refer to.
    QPixmap pixmap(40, 40);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kPrimary, 1.8));
    draw(painter);
    return QIcon(pixmap);
}

QIcon lockIcon()
{
    return drawnIcon([](QPainter& p) {
        p.setPen(QPen(QColor(0xFF757575), 1.8));
        p.drawRoundedRect(QRectF(4, 9, 12, 9), 2, 2);
        // Qt counts angles in sixteenths of a degree, so this is a half turn from the right: the
        // upper half of the ellipse, ending at y = 8, just above the body's top at 9.
        p.drawArc(QRectF(6, 2, 8, 12), 0, 180 * 16);
    });
}

QIcon eyeIcon(bool open)
{
    return drawnIcon([open](QPainter& p) {
        p.drawEllipse(QRectF(2, 6, 16, 8));
        p.drawEllipse(QPointF(10, 10), 2.2, 2.2);
        if (!open)
            p.drawLine(QPointF(3, 17), QPointF(17, 3));
    });
}

} // namespace

PasswordWidget::PasswordWidget(DialogServices& services, Options options, QWidget* parent)
    : QWidget(parent), m_autoFocus(options.autoFocus)
{
    m_eye = new QToolButton;
    m_eye->setObjectName(QStringLiteral("eye"));
    m_eye->setAutoRaise(true);
    m_eye->setCursor(Qt::PointingHandCursor);
    // Clicking the eye leaves the keyboard focus in the field, so typing can go on.
    m_eye->setFocusPolicy(Qt::NoFocus);

    DialogTextField::Options field;
    field.title = services.translate(options.title.value_or(QStringLiteral("Password")));
    field.hintText = services.translate(options.hintText.value_or(QStringLiteral("Enter your password")));
    field.controller = options.controller;
    field.errorText = options.errorText;
    field.prefixIcon = lockIcon();
    field.suffixIcon = m_eye;
    field.obscureText = true;
    m_field = new DialogTextField(std::move(field));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_field);

    connect(m_eye, &QToolButton::clicked, this, [this] {
        m_visible = !m_visible;
        m_field->setObscureText(!m_visible);
        updateEye();
    });
    updateEye();
}

void PasswordWidget::updateEye()
{
    // The eye is open while the text is readable and struck through while it is hidden.
    m_eye->setIcon(eyeIcon(m_visible));
}

void PasswordWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first show may take the focus; hiding and showing the widget again leaves it where
    // it is.
    if (m_shown)
        return;
    m_shown = true;
    if (m_autoFocus) {
        // The timer ends with the field.
        QTimer::singleShot(kFocusDelayMs, m_field->edit(), [edit = m_field->edit()] { edit->setFocus(); });
    }
}
