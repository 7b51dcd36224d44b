/*
 * Builds and paints the small bar of controls beside the session toolbar. The constructor reads
 * its arguments once and lays out the grip and buttons from them, so a change of edge, collapse or
 * full screen needs a new bar. Clicks and grip drags go straight to the callbacks; nothing here
 * moves the toolbar itself. During a drag setGhost() hides the buttons and stops the painting of
 * bar and grip.
 */
#include "desktop/widgets/remote_toolbar_handle.h"

#include "common/app_assets.h"
#include "common/svg_color.h"
#include "common/theme_data.h"
#include "widgets/toolbar/toolbar_theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kIcon = 16;
constexpr double kRadius = 5;

// Both tables are indexed by the enum's value and rely on the order top, right, bottom, left. For
// the top edge, expanded gives index 0 and arrow_up.svg; collapsed maps top to bottom, index 2,
// and gives arrow_down.svg.
QString arrowFor(ToolbarEdge edge, bool collapsed)
{
    // Towards the edge while expanded, away from it while collapsed.
    ToolbarEdge towards = edge;
    if (collapsed) {
        constexpr ToolbarEdge opposite[] = {ToolbarEdge::bottom, ToolbarEdge::left, ToolbarEdge::top,
                                            ToolbarEdge::right};
        towards = opposite[int(edge)];
    }
    constexpr const char* names[] = {"up", "right", "down", "left"};
    return QStringLiteral("assets/toolbar/arrow_%1.svg").arg(QLatin1String(names[int(towards)]));
}

class HandleButton : public QAbstractButton {
public:
    HandleButton(QString svg, QString tooltip, std::function<void()> onClick) : m_svg(std::move(svg))
    {
        setFixedSize(DraggableShowHide::kThickness, DraggableShowHide::kThickness);
        setToolTip(tooltip);
        setCursor(Qt::PointingHandCursor);
        // Repaints the button when the pointer enters or leaves; the hover patch is drawn from
        // underMouse() and would go stale otherwise.
        setAttribute(Qt::WA_Hover);
        connect(this, &QAbstractButton::clicked, this, [onClick = std::move(onClick)] {
            if (onClick)
                onClick();
        });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (underMouse()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(128, 128, 128, 60));
            painter.drawRoundedRect(QRectF(rect()), 3, 3);
        }
        // Read at each paint, so a theme change shows at the next repaint. The 16 px icon sits (20
        // - 16) / 2 = 2 px from each side.
        const QColor tint = ToolbarTheme::themeOf(this).textColor();
        painter.drawPixmap(
            QPointF((width() - kIcon) / 2.0, (height() - kIcon) / 2.0),
            renderSvg(assetPath(m_svg), QSize(kIcon, kIcon), SvgColorFilter{tint}, devicePixelRatioF()));
    }

private:
    QString m_svg;
};

// Keeps no drag state: press, move and release are reported as they come, and the receiver decides
// when a drag starts.
class Grip : public QWidget {
public:
    Grip(bool horizontal, const DraggableShowHide::Args& args) : m_horizontal(horizontal), m_args(args)
    {
        setObjectName(QStringLiteral("toolbarGrip"));
        setFixedSize(DraggableShowHide::kThickness, DraggableShowHide::kThickness);
        setCursor(args.allowMultiEdgeDock ? Qt::SizeAllCursor
                                          : (horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor));
    }
    bool ghost = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (ghost)
            return;
        QPainter painter(this);
        const QString svg = m_horizontal ? QStringLiteral("assets/toolbar/grip_dots.svg")
                                         : QStringLiteral("assets/toolbar/grip_lines.svg");
        const QColor tint = ToolbarTheme::themeOf(this).textColor();
        painter.drawPixmap(
            QPointF((width() - kIcon) / 2.0, (height() - kIcon) / 2.0),
            renderSvg(assetPath(svg), QSize(kIcon, kIcon), SvgColorFilter{tint}, devicePixelRatioF()));
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        event->accept();
        if (event->button() == Qt::LeftButton && m_args.onGripPressed)
            m_args.onGripPressed(map(event));
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        event->accept();
        if ((event->buttons() & Qt::LeftButton) && m_args.onGripMoved)
            m_args.onGripMoved(map(event));
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        event->accept();
        if (event->button() == Qt::LeftButton && m_args.onGripReleased)
            m_args.onGripReleased();
    }

private:
    // Going through global coordinates keeps positions relative to the toolbar wherever the grip
    // sits. Without a toolbar the grip's own coordinates are passed on. The toolbar is a plain
    // pointer and has to outlive the grip.
    QPointF map(const QMouseEvent* event) const
    {
        return m_args.toolbar ? m_args.toolbar->mapFromGlobal(event->globalPosition()) : event->position();
    }

    bool m_horizontal;
    DraggableShowHide::Args m_args;
};

} // namespace

DraggableShowHide::DraggableShowHide(Args args, QWidget* parent) : QFrame(parent), m_args(std::move(args))
{
    setObjectName(QStringLiteral("toolbarHandleBar"));
    const bool horizontal = isHorizontalEdge(m_args.edge);
    auto* layout = new QBoxLayout(horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, this);
    // The padding lies along the bar only, which leaves the full 20 px across for the children. A
    // horizontal bar is 3 * 20 + 2 * 2 + 12 = 76 px long in a window and, with the minimise
    // button, 98 px in full screen.
    layout->setContentsMargins(horizontal ? QMargins(6, 0, 6, 0) : QMargins(0, 6, 0, 6));
    layout->setSpacing(2);
    const auto tr = [this](const char* text) {
        const QString key = QString::fromLatin1(text);
        return m_args.translate ? m_args.translate(key) : key;
    };
    m_grip = new Grip(horizontal, m_args);
    layout->addWidget(m_grip);
    const bool fullscreen = m_args.fullscreen;
    const auto setFullscreen = m_args.setFullscreen;
    m_fullscreen =
        new HandleButton(fullscreen ? QStringLiteral("assets/toolbar/fullscreen_exit.svg")
                                    : QStringLiteral("assets/toolbar/fullscreen.svg"),
                         fullscreen ? tr("Exit Fullscreen") : tr("Fullscreen"), [setFullscreen, fullscreen] {
                             // Asks for the opposite of the mode the bar was built in.
                             if (setFullscreen)
                                 setFullscreen(!fullscreen);
                         });
    m_fullscreen->setObjectName(QStringLiteral("toolbarFullscreenButton"));
    layout->addWidget(m_fullscreen);
    if (fullscreen) {
        m_minimize = new HandleButton(QStringLiteral("assets/toolbar/minimize.svg"), tr("Minimize"),
                                      m_args.setMinimize);
        m_minimize->setObjectName(QStringLiteral("toolbarMinimizeButton"));
        layout->addWidget(m_minimize);
    }
    m_collapse =
        new HandleButton(arrowFor(m_args.edge, m_args.collapsed),
                         m_args.collapsed ? tr("Show Toolbar") : tr("Hide Toolbar"), m_args.switchCollapse);
    m_collapse->setObjectName(QStringLiteral("toolbarCollapseButton"));
    layout->addWidget(m_collapse);
    if (horizontal)
        setFixedHeight(kThickness);
    else
        setFixedWidth(kThickness);
}

int DraggableShowHide::dragStartDistance()
{
    return QApplication::startDragDistance();
}

// The grip stays visible and merely paints nothing: Qt sends the moves and the release of a press
// to the pressed widget, and hiding it would break off the drag.
void DraggableShowHide::setGhost(bool ghost)
{
    m_ghost = ghost;
    static_cast<Grip*>(m_grip)->ghost = ghost;
    for (QWidget* button : {static_cast<QWidget*>(m_fullscreen), static_cast<QWidget*>(m_minimize),
                            static_cast<QWidget*>(m_collapse)}) {
        // The minimise button is null outside full screen.
        if (button)
            button->setVisible(!ghost);
    }
    update();
    m_grip->update();
}

void DraggableShowHide::paintEvent(QPaintEvent*)
{
    if (m_ghost)
        return;
    // Rounded on the side away from the edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool roundTop = m_args.edge == ToolbarEdge::bottom;
    const bool roundBottom = m_args.edge == ToolbarEdge::top;
    const bool roundLeft = m_args.edge == ToolbarEdge::right;
    const bool roundRight = m_args.edge == ToolbarEdge::left;
    // A corner is round when either of its sides is. For the top edge only roundBottom is set, so
    // bl and br are 5 while tl and tr are 0.
    const auto radius = [](bool a, bool b) { return a || b ? kRadius : 0.0; };
    const double tl = radius(roundTop, roundLeft), tr = radius(roundTop, roundRight);
    const double bl = radius(roundBottom, roundLeft), br = radius(roundBottom, roundRight);
    QPainterPath path;
    path.moveTo(box.left() + tl, box.top());
    path.lineTo(box.right() - tr, box.top());
    // With radius 0 the curve ends at its own control point, which leaves a square corner.
    path.quadTo(box.topRight(), QPointF(box.right(), box.top() + tr));
    path.lineTo(box.right(), box.bottom() - br);
    path.quadTo(box.bottomRight(), QPointF(box.right() - br, box.bottom()));
    path.lineTo(box.left() + bl, box.bottom());
    path.quadTo(box.bottomLeft(), QPointF(box.left(), box.bottom() - bl));
    path.lineTo(box.left(), box.top() + tl);
    path.quadTo(box.topLeft(), QPointF(box.left() + tl, box.top()));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ThemeData& theme = ToolbarTheme::themeOf(this);
    // A 1 px line is centred on its path; the box's half pixel inset keeps it inside the widget.
    painter.setPen(QPen(ToolbarTheme::borderColor(theme), 1));
    painter.setBrush(theme.menuBarBackground);
    painter.drawPath(path);
}
