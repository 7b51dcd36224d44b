/*
 * Builds a small clickable credit line at half opacity, or a bare box when a build option hides
 * it. The label itself handles the click and passes the address to the dialog services.
 */
#include "widgets/powered_by.h"

#include "common/dialog_services.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {

class ClickableLabel : public QLabel {
public:
    ClickableLabel(const QString& text, DialogServices& services) : QLabel(text), m_services(services) {}

protected:
    // A release counts only while the pointer is still over the label, so pressing and then
    // dragging off cancels the click.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (rect().contains(event->position().toPoint()))
            m_services.openUrl(QUrl(QString::fromLatin1(kPoweredByUrl)));
    }

private:
    // Held by reference, so the services must outlive the label.
    DialogServices& m_services;
};

} // namespace

QWidget* loadPowered(DialogServices& services)
{
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("poweredBy"));
    // The box is returned without a layout or label, so callers can place the result without a
    // null check.
    if (services.getBuildinOption(QStringLiteral("hide-powered-by-me")) == QLatin1String("Y"))
        return box;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 6, 0, 0);
    auto* label = new ClickableLabel(services.translate(QStringLiteral("powered_by_me")), services);
    label->setObjectName(QStringLiteral("poweredByText"));
    QFont font = label->font();
    font.setPointSize(9);
    font.setUnderline(true);
    label->setFont(font);
    label->setCursor(Qt::PointingHandCursor);
    auto* opacity = new QGraphicsOpacityEffect(label);
    opacity->setOpacity(0.5);
    label->setGraphicsEffect(opacity);
    column->addWidget(label);
    return box;
}
