#include "desktop/widgets/right_menu.h"

#include "widgets/popup_menu_window.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

QWidget* showRightMenu(const std::function<QWidget*()>& builder, QPoint globalPos)
{
    QWidget* content = builder ? builder() : nullptr;
    if (!content)
        return nullptr;
    // The tab's menu items close it as they close the program's popup menu.
    auto* popup = new AttachedPopupMenu(content);
    popup->adjustSize();
    // Right of the point, reaching upwards; turned where the screen ends.
    QPoint topLeft(globalPos.x(), globalPos.y() - popup->height());
    if (QScreen* screen = QGuiApplication::screenAt(globalPos)) {
        const QRect area = screen->availableGeometry();
        if (topLeft.y() < area.top())
            topLeft.setY(globalPos.y());
        if (topLeft.x() + popup->width() > area.right())
            topLeft.setX(globalPos.x() - popup->width());
    }
    popup->move(topLeft);
    popup->show();
    const QPointer<QWidget> weak(popup);
    QTimer::singleShot(kRightMenuLifetimeMs, popup, [weak] {
        if (weak)
            weak->close();
    });
    return popup;
}
