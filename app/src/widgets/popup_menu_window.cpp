/*
 * Shows the popup menu in a top-level popup window and lets a coroutine wait until it is gone.
 * showMenu creates the window, takes its closed future, opens it at a position in the opener's
 * window and resumes once hideEvent completes the future. Taps and keys end in close(), which
 * leads to that same hideEvent. Code without a hold on the window closes the active popup through
 * closePopupMenu, provided it is one of the two menu kinds here.
 */
#include "widgets/popup_menu_window.h"

#include "widgets/popup_menu_surface.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// Without a context the menu counts as light.
bool isDark(const QWidget* context)
{
    return context && context->palette().color(QPalette::Window).lightness() < 128;
}

} // namespace

PopupMenuWindow::PopupMenuWindow(QWidget* context, QList<PopupMenuEntry> items,
                                 std::optional<double> elevation)
    : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
{
    setObjectName(QStringLiteral("popupMenu"));
    // A window of its own: the theme's palette is its opener's window's, not the program's.
    if (context)
        setPalette(context->window()->palette());
    // Keeps the corners outside the rounded panel see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_surface = new PopupMenuSurface(std::move(items), isDark(context), elevation);
    layout->addWidget(m_surface);
    const QPointer<PopupMenuWindow> self(this);
    m_surface->list()->afterTap = [self] {
        if (self)
            self->close();
    };
}

void PopupMenuWindow::open(QWidget* context, const RelativeRect& position)
{
    QWidget* window = context->window();
    const QSizeF windowSize = window->size();
    // The position holds distances from the window's four edges: in a window 800 wide, left 100
    // and right 690 leave a width of 10.
    const QRectF local(position.left, position.top, windowSize.width() - position.left - position.right,
                       windowSize.height() - position.top - position.bottom);
    const QPointF centre = window->mapToGlobal(local.center());
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens())
        areas.append(screen->availableGeometry());
    const QRect area =
        areas.isEmpty() ? QRect(QPoint(), QSize(1 << 20, 1 << 20)) : nearestArea(centre, areas);

    // Limited before measuring, so that the size used for placing already includes the cut height
    // and the scroll bar.
    m_surface->setMaximumMenuHeight(area.height());
    adjustSize();
    const QSize size = m_surface->size();
    QPoint topLeft = window->mapToGlobal(local.topLeft()).toPoint();
    // Right to left, the menu's right edge meets the position's: with the window at x = 0 and 800
    // wide, right 100 and a menu 200 wide, it spans 500 to 700.
    if (window->layoutDirection() == Qt::RightToLeft)
        topLeft.setX(window->mapToGlobal(QPointF(windowSize.width() - position.right, 0)).toPoint().x() -
                     size.width());
    setGeometry(placePopupMenu(topLeft, size, area));
    show();
}

// Both ways of deletion are turned off, the attribute and the one in hideEvent, so the caller must
// delete the window.
void PopupMenuWindow::keepAfterClose()
{
    m_kept = true;
    setAttribute(Qt::WA_DeleteOnClose, false);
}

void PopupMenuWindow::updateEntries(QList<PopupMenuEntry> entries)
{
    const QSize before = m_surface->size();
    m_surface->updateEntries(std::move(entries));
    if (m_surface->size() != before)
        resize(m_surface->size());
}

void PopupMenuWindow::keyPressEvent(QKeyEvent* event)
{
    PopupMenuList* list = m_surface->list();
    switch (event->key()) {
    case Qt::Key_Down:
    case Qt::Key_Up:
        list->moveHighlight(event->key() == Qt::Key_Down ? 1 : -1);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_Right:
        list->activateHighlight();
        break;
    case Qt::Key_Escape:
    case Qt::Key_Left:
        // Set before close(), so that it can be read by whoever is waiting for the menu to end.
        setProperty(kClosedByKeyProperty, true); // a nested menu's holder stays open
        close();
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

// Runs however the menu goes away, a click outside included. The deletion is deferred because the
// window is still handling this event.
void PopupMenuWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_closed.complete(true);
    if (!m_kept)
        deleteLater();
}

AttachedPopupMenu::AttachedPopupMenu(QWidget* content)
    : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
{
    setObjectName(QStringLiteral("attachedPopupMenu"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
}

namespace {

// Looks only at the active popup: when that is another kind, such as a combo box's list, the
// result is null even with a menu open beneath it.
QWidget* openMenuRoute()
{
    QWidget* popup = QApplication::activePopupWidget();
    return qobject_cast<PopupMenuWindow*>(popup) || qobject_cast<AttachedPopupMenu*>(popup) ? popup : nullptr;
}

} // namespace

bool popupMenuCanClose()
{
    return openMenuRoute() != nullptr;
}

void closePopupMenu()
{
    if (QWidget* menu = openMenuRoute())
        menu->close();
}

QCoro::Task<> showMenu(QWidget* context, QList<PopupMenuEntry> items, RelativeRect position,
                       std::optional<double> elevation)
{
    auto* menu = new PopupMenuWindow(context, std::move(items), elevation);
    // Taken while the menu surely exists; after the wait it may already be deleted, so nothing
    // touches it there.
    QCoro::Task<bool> closed = menu->closedFuture();
    menu->open(context, position);
    co_await std::move(closed);
}
