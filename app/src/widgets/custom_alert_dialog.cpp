/*
 * Lays out a title, a scrolling body and a row of buttons in a painted frame, and handles the
 * dialog's keys through an event filter on the whole application. The filter narrows events down
 * to keys aimed at this dialog or its children, and handleKey then cancels, submits or moves the
 * focus. Pressing Tab changes the later meaning of Enter, so the two keys share m_tabPressed.
 */
#include "widgets/custom_alert_dialog.h"

#include "models/my_theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kPadding = 24;
constexpr int kContentBottomWithActions = 20;
constexpr int kActionsBottom = 20;
constexpr int kButtonGap = 24;
constexpr int kMaxHeight = 900;

// A scroll area as tall as its content, up to what the window leaves.
class FittingScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    // Content 300 px tall asks for 300, and content 1200 px tall asks for 900 and scrolls.
    QSize sizeHint() const override
    {
        const QWidget* content = widget();
        if (!content)
            return QScrollArea::sizeHint();
        const QSize hint = content->sizeHint();
        return {hint.width(), std::min(hint.height(), kMaxHeight)};
    }
    // The low minimum height lets a small window shrink the body, while the width stays at the
    // content's minimum because horizontal scrolling is off.
    QSize minimumSizeHint() const override
    {
        return {widget() ? widget()->minimumSizeHint().width() : 0, 40};
    }
};

} // namespace

CustomAlertDialog::CustomAlertDialog(Options options, bool dark, QWidget* parent)
    : QFrame(parent), m_onSubmit(std::move(options.onSubmit)), m_onCancel(std::move(options.onCancel)),
      m_theme(dark ? &MyTheme::darkTheme() : &MyTheme::lightTheme())
{
    setObjectName(QStringLiteral("customAlertDialog"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_StyledBackground, false);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (options.title) {
        auto* titleBox = new QHBoxLayout;
        titleBox->setContentsMargins(kPadding, kPadding, kPadding, 0);
        titleBox->addWidget(options.title);
        column->addLayout(titleBox);
    }

    auto* body = new QWidget;
    auto* bodyLayout = new QVBoxLayout(body);
    const bool hasActions = !options.actions.isEmpty();
    bodyLayout->setContentsMargins(kPadding, kPadding, kPadding,
                                   hasActions ? kContentBottomWithActions : kPadding);
    if (options.content) {
        options.content->setMaximumWidth(options.contentMaxWidth);
        bodyLayout->addWidget(options.content);
    }
    auto* scroll = new FittingScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(body);
    scroll->viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
    column->addWidget(scroll);

    if (hasActions) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(kPadding, 0, kPadding, kActionsBottom);
        row->setSpacing(0);
        row->addStretch();
        for (QWidget* action : options.actions) {
            row->addSpacing(kButtonGap);
            row->addWidget(action);
        }
        column->addLayout(row);
    }

    // The focus scope: every key reaching this dialog or a control inside it passes here first.
    qApp->installEventFilter(this);
    // Deferred to the event loop so that a control inside the dialog can take the focus first. The
    // dialog takes it only if the focus is elsewhere or nowhere, and the call is dropped if the
    // dialog is destroyed before then.
    QTimer::singleShot(0, this, [this] {
        QWidget* focused = QApplication::focusWidget();
        if (focused != this && !isAncestorOf(focused))
            setFocus();
    });
}

bool CustomAlertDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    // The application filter also sees keys for other windows and for objects that are not
    // widgets; both pass through untouched.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || (widget != this && !isAncestorOf(widget)))
        return false;
    return handleKey(static_cast<QKeyEvent*>(event));
}

// Actions run on the press, but the matching release is consumed as well, so the focused control
// does not see half a keystroke.
bool CustomAlertDialog::handleKey(QKeyEvent* event)
{
    const bool down = event->type() == QEvent::KeyPress;
    switch (event->key()) {
    case Qt::Key_Escape:
        if (down && m_onCancel)
            m_onCancel();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // After a Tab the user is moving between controls, so Enter goes on to the focused one,
        // such as a button, and no longer submits. m_tabPressed is not reset while the dialog
        // lives.
        if (!m_onSubmit || m_tabPressed)
            return false;
        if (down)
            m_onSubmit();
        return true;
    case Qt::Key_Tab:
        // Tab with Shift, Ctrl or Alt is left to the usual handling and does not turn off
        // submitting by Enter.
        if (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))
            return false;
        if (down) {
            focusNextInScope();
            m_tabPressed = true;
        }
        return true;
    default:
        return false;
    }
}

void CustomAlertDialog::focusNextInScope()
{
    QWidget* start = QApplication::focusWidget();
    if (start != this && !isAncestorOf(start))
        start = this;
    // The focus chain is a ring that also runs through widgets outside the dialog, so those are
    // skipped and the walk ends back at the start. If nothing else qualifies, the focus stays
    // where it is.
    for (QWidget* next = start->nextInFocusChain(); next && next != start; next = next->nextInFocusChain()) {
        if (next != this && isAncestorOf(next) && (next->focusPolicy() & Qt::TabFocus) && next->isEnabled() &&
            next->isVisibleTo(this)) {
            next->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void CustomAlertDialog::paintEvent(QPaintEvent*)
{
    // The theme's dialog surface: its background, corner radius and 1 px border line.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(m_theme->dialogBorder, 1));
    painter.setBrush(m_theme->dialogBackground);
    const qreal radius = m_theme->dialogRadius;
    // The pen is centred on the path, so the half-pixel inset keeps the 1 px line inside the
    // widget: at a width of 100 it runs from 0.5 to 99.5.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}
