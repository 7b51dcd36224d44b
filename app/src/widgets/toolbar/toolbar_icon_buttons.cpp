/*
 * Draws the toolbar's buttons and turns mouse events into actions or menus. A face paints the
 * background and icon and animates its colour on hover; both button kinds put margins around a
 * face and watch its mouse events through an event filter. One kind runs its callback on release,
 * the other opens its menu on press. The menu window is created at the first opening, then kept
 * and refilled from the getter, and focus returns to the earlier widget when it hides.
 */
#include "widgets/toolbar/toolbar_icon_buttons.h"

#include "common/app_assets.h"
#include "common/color_lerp.h"
#include "common/svg_color.h"
#include "common/theme_data.h"
#include "widgets/popup_menu_surface.h"
#include "widgets/popup_menu_window.h"
#include "widgets/toolbar/toolbar_menu_entries.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace toolbar {

namespace {

constexpr int kIconSize = 32;
constexpr double kCornerRadius = 8;

// The margins stand outside the face; enter and leave of the face set its hover.
QHBoxLayout* marginLayout(QWidget* owner, int h, int v)
{
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(h, v, h, v);
    layout->setSpacing(0);
    return layout;
}

} // namespace

IconFace::IconFace(QString svg, QWidget* icon, ColorPair colors, int width, QWidget* parent)
    : QWidget(parent), m_svg(std::move(svg)), m_icon(icon), m_colors(colors), m_current(colors.normal)
{
    setFixedSize(width, kIconSize);
    setAttribute(Qt::WA_Hover);
    // The layout makes the caller's widget a child of the face; paintEvent then leaves out the
    // SVG.
    if (m_icon) {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_icon, 0, Qt::AlignCenter);
    }
    m_animation.setDuration(kAnimationMs);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_current = value.value<QColor>();
        update();
    });
}

void IconFace::setHover(bool hover)
{
    if (m_hover == hover)
        return;
    m_hover = hover;
    // Applying the same pair again picks the new target from the changed hover state.
    setColors(m_colors);
}

void IconFace::setColors(ColorPair colors)
{
    m_colors = colors;
    const QColor target = m_hover ? colors.hovered : colors.normal;
    // Equal colours are not enough while an animation runs: it may be passing through the target
    // on its way to another colour.
    if (target == m_current && m_animation.state() != QAbstractAnimation::Running)
        return;
    // start() does nothing on a running animation, so it is stopped first. Starting from the
    // colour now shown lets a pointer that leaves halfway through the fade reverse it without a
    // jump.
    m_animation.stop();
    m_animation.setStartValue(m_current);
    m_animation.setEndValue(target);
    m_animation.start();
}

void IconFace::enterEvent(QEnterEvent*)
{
    setHover(true);
}

void IconFace::leaveEvent(QEvent*)
{
    setHover(false);
}

void IconFace::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // A disabled face is blended halfway towards a translucent grey.
    painter.setBrush(isEnabled() ? m_current : lerpColor(m_current, QColor(0x61808080), 0.5));
    painter.drawRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    if (m_icon || m_svg.isEmpty())
        return;
    const double ratio = devicePixelRatioF();
    // Rendered for the screen's pixel ratio so that the icon stays sharp on scaled displays.
    const QPixmap pixmap =
        renderSvg(assetPath(m_svg), QSize(kIconSize, kIconSize), SvgColorFilter{Qt::white}, ratio);
    // Centred across the width only, as the face is as high as the icon: a width of 48 puts it at
    // x = 8.
    painter.drawPixmap(QPointF((width() - kIconSize) / 2.0, 0), pixmap);
}

IconMenuButton::IconMenuButton(IconMenuButtonArgs args, QWidget* parent)
    : QWidget(parent), m_onPressed(std::move(args.onPressed))
{
    setObjectName(QStringLiteral("toolbarIconButton"));
    if (args.topLevel)
        setProperty("toolbarMenuBar", true);
    auto* layout = marginLayout(this, args.hMargin.value_or(2), args.vMargin.value_or(6));
    m_face = new IconFace(args.svg, args.icon, args.colors, args.width.value_or(kIconSize));
    m_face->setToolTip(args.tooltip);
    // Tests the member because the callback has already been moved out of `args`.
    m_face->setEnabled(bool(m_onPressed));
    m_face->setCursor(Qt::PointingHandCursor);
    m_face->installEventFilter(this);
    layout->addWidget(m_face);
}

bool IconMenuButton::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_face) {
        switch (event->type()) {
        case QEvent::MouseButtonRelease: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // A release outside the face cancels the click. The enabled state is tested here
            // because an event filter sees events before the widget can refuse them.
            if (mouse->button() == Qt::LeftButton && m_face->rect().contains(mouse->position().toPoint()) &&
                m_face->isEnabled() && m_onPressed) {
                const auto pressed = m_onPressed; // the action may rebuild this button
                pressed();
            }
            return true;
        }
        // The press is consumed as well, so it does not travel on to the parent widgets.
        case QEvent::MouseButtonPress:
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The arguments are kept whole, since the getter, the `ffi` pointer and the style are needed again
// at later openings.
IconSubmenuButton::IconSubmenuButton(IconSubmenuButtonArgs args, QWidget* parent)
    : QWidget(parent), m_args(std::move(args))
{
    setObjectName(QStringLiteral("toolbarIconSubmenuButton"));
    setProperty("toolbarMenuBar", true);
    setStyleSheet(ToolbarTheme::defaultMenuButtonStyle());
    auto* layout = marginLayout(this, 2, 6);
    m_face = new IconFace(m_args.svg, m_args.icon, kActivePair, m_args.width.value_or(kIconSize));
    m_face->setToolTip(m_args.tooltip);
    m_face->setCursor(Qt::PointingHandCursor);
    m_face->installEventFilter(this);
    layout->addWidget(m_face);
}

IconSubmenuButton::~IconSubmenuButton()
{
    // The menu's own destruction must not reach this half-destroyed filter.
    if (PopupMenuWindow* menu = m_menu.data()) {
        menu->removeEventFilter(this);
        m_menu.clear();
        delete menu;
    }
}

// Both opening and rebuilding get their entries here, so trackPointer has handled every list
// before the menu receives it. Without a getter the list is empty.
QList<PopupMenuEntry> IconSubmenuButton::entries()
{
    QList<PopupMenuEntry> entries =
        m_args.menuChildrenGetter ? m_args.menuChildrenGetter(*this) : QList<PopupMenuEntry>();
    trackPointer(entries, m_args.ffi, window());
    return entries;
}

void IconSubmenuButton::openMenu()
{
    if (m_menu && m_menu->isVisible())
        return;
    // One menu window for the button's life, filled anew at each opening: a new window each time
    // costs far more than the entries.
    if (m_menu) {
        m_menu->updateEntries(entries());
    } else {
        m_menu = new PopupMenuWindow(this, entries(), 0);
        // Keeps the window for the next opening. If it is destroyed all the same, the QPointer
        // turns null and the next opening creates another.
        m_menu->keepAfterClose();
        m_menu->installEventFilter(this);
    }
    PopupMenuWindow* menu = m_menu;
    menu->setProperty(kRemoteWindowProperty, QVariant::fromValue<QWidget*>(window()));
    // The toolbar's style sheets leave no palette to tell the theme by.
    menu->surface()->setDark(ToolbarTheme::themeOf(this).isDark);
    // The entries set their least size themselves and the surface paints the default panel; a style
    // sheet (slow to apply to every entry at each opening) only for a menu that asks for its own.
    if (m_args.menuStyle)
        menu->setStyleSheet(ToolbarTheme::themeData(ToolbarTheme::themeOf(this)) + QLatin1Char('\n') +
                            *m_args.menuStyle);
    QWidget* window = this->window();
    // The menu is anchored to a point without size at the button's lower left corner, in window
    // coordinates and below the bottom margin.
    const QPoint below = mapTo(window, QPoint(0, height()));
    // The focus goes back where it was (the page's focus scope) once the menu closes.
    m_focusBefore = window->focusWidget();
    // Opened last, after the earlier focus widget has been noted, since opening may move the
    // focus.
    menu->open(this, RelativeRect{double(below.x()), double(below.y()), 0, 0});
}

// Does nothing while the menu is closed, because the next opening fetches fresh entries anyway.
void IconSubmenuButton::setState()
{
    if (m_menu && m_menu->isVisible())
        m_menu->updateEntries(entries());
}

bool IconSubmenuButton::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Hide && watched == m_menu && m_focusBefore) {
        QPointer<QWidget> focus = m_focusBefore;
        // Deferred to the event loop so that the focus moves after the hide has finished. The
        // target widget is the context, so its destruction cancels the call.
        QTimer::singleShot(0, focus, [focus] {
            if (focus)
                focus->setFocus(Qt::PopupFocusReason);
        });
    }
    if (watched == m_face) {
        // The menu opens on press, not on release. Other buttons are consumed without effect, and
        // the release goes on to the face.
        if (event->type() == QEvent::MouseButtonPress) {
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
                openMenu();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace toolbar
