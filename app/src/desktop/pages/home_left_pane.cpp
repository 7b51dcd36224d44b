/*
 * Builds the home page's left column: ID, password board, action buttons, help card, plugin
 * entries and, in an incoming-only build, the status line. rebuild() makes a whole new column from
 * the current answers of the core and the page and then swaps it in, while rebuildPasswordBoard()
 * replaces just the board inside its slot. Many parts install the pane as their event filter,
 * which knows them by object name or property, refits their fonts, reports height changes to the
 * page and copies on a double click. Work that takes time runs as detached coroutines, so whatever
 * it uses must last beyond the click.
 */
#include "desktop/pages/home_left_pane.h"

#include "common/formatter/id_text_input_formatter.h"
#include "common/lifetime_guard.h"
#include "desktop/pages/home_page_dialogs.h"
#include "desktop/pages/home_page_services.h"
#include "desktop/pages/home_pane_host.h"
#include "desktop/pages/plugin_ui_manager.h"
#include "desktop/pages/vesk_portal_page.h"
#include "desktop/pages/vesk_update_page.h"
#include "desktop/widgets/online_status_widget.h"
#include "models/home_core_calls.h"
#include "models/server_model.h"
#include "utils/connection_requests.h"
#include "utils/detached_task.h"
#include "utils/tavrix_multi_window_manager.h"
#include "utils/window_context.h"
#include "widgets/animated_rotation_widget.h"
#include "widgets/powered_by.h"
#include "widgets/preset_password_warning.h"
#include "widgets/text_field_binding.h"

#include <QClipboard>
#include <QDebug>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The password board's icons: light grey, the title colour under the pointer.
constexpr qreal kIdPoints = 22;
constexpr qreal kCaptionPoints = 14;
const QString kIconIdle = QStringLiteral("color: #BDBDBD; font-size: 16px;");
const QString kIconHovered = QStringLiteral("color: palette(window-text); font-size: 16px;");

QLabel* label(const QString& text, int pointSize, QWidget* parent, bool bold = false)
{
    auto* item = new QLabel(text, parent);
    QFont font = item->font();
    font.setPointSize(pointSize);
    font.setBold(bold);
    item->setFont(font);
    item->setWordWrap(true);
    // The pane's width rules, with or without its scroll bar.
    item->setMinimumWidth(1);
    return item;
}

// `name` becomes the object name, by which eventFilter() tells the ID field from the password
// field.
QLineEdit* readOnlyField(const char* name, int pointSize, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(QLatin1String(name));
    field->setReadOnly(true);
    field->setFrame(false);
    QFont font = field->font();
    font.setPointSize(pointSize);
    field->setFont(font);
    return field;
}

// The largest size from `points` down to `smallest` at which `text` takes at most `room` pixels:
// the platform's font may be wider than the one the pane's width was made for.
QFont fittedFont(QFont font, const QString& text, qreal points, int room, qreal smallest = 12)
{
    // Goes down in half points and keeps the first size that fits: a caption starting at 14 tries
    // 14, 13.5, 13, 12.5 and 12. If none fits, the font stays at the last size tried and the text
    // is cut off. If `points` is already below `smallest`, the loop does not run and the font
    // comes back unchanged.
    for (qreal size = points; size >= smallest; size -= 0.5) {
        font.setPointSizeF(size);
        if (QFontMetrics(font).horizontalAdvance(text) <= room)
            break;
    }
    return font;
}

// The width a line edit gives its text: its style's contents (a style sheet's border and padding
// included) less the text margins, the edit's own 2 px a side and the cursor.
int fieldTextRoom(const QLineEdit* field)
{
    // QLineEdit's own initStyleOption() is protected, so the option is put together here by hand.
    // It has to describe the field as it is drawn, or the style would report a different contents
    // rectangle.
    QStyleOptionFrame option;
    option.initFrom(field);
    option.rect = field->rect();
    option.lineWidth =
        field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    const QRect contents = field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field);
    const QMargins margins = field->textMargins();
    // With contents 200 wide and no text margins, 200 - 4 - 2 leaves 194 pixels for the text.
    return contents.width() - margins.left() - margins.right() - 2 * 2 - 2;
}

void fitFieldFont(QLineEdit* field, qreal points)
{
    const int room = fieldTextRoom(field);
    // The search starts from `points` and not from the field's present size, so a field that was
    // narrow gets its larger font back when it widens.
    const QFont font = fittedFont(field->font(), field->text(), points, room);
    // A new font can bring on a new layout and with it another resize event that leads back here;
    // skipping an equal font lets this come to rest.
    if (font != field->font())
        field->setFont(font);
}

void fitLabelFont(QLabel* label, qreal points)
{
    const QFont font = fittedFont(label->font(), label->text(), points, label->contentsRect().width());
    if (font != label->font())
        label->setFont(font);
}

// The pane's buttons keep their labels whole: little padding, and a smaller font where the label
// is longer than the pane is wide.
constexpr int kButtonPadding = 4;
constexpr qreal kSmallestButtonPoints = 8;
// Holds the size a button had before any shrinking. Its presence also marks a widget as a button
// for eventFilter(), so it may be set on a QPushButton only.
const char* const kButtonPointsProperty = "fittedFrom";

void fitButtonFont(QPushButton* button)
{
    // A button 176 wide has 176 - 8 - 4 = 164 pixels for its label; a 16 pixel icon and its gap
    // take 20 more and leave 144.
    int room = button->width() - 2 * kButtonPadding - 4;
    if (!button->icon().isNull())
        room -= button->iconSize().width() + 4;
    // Taken from the property, since the button's own font may already be the shrunk one and could
    // then never grow again.
    const qreal points = button->property(kButtonPointsProperty).toReal();
    const QFont font = fittedFont(button->font(), button->text(), points, room, kSmallestButtonPoints);
    if (font != button->font())
        button->setFont(font);
}

// Free functions, so no closure has to outlive the task.
QCoro::Task<QString> getCommon(HomeCoreCalls* core, QString key)
{
    // The key is a by-value parameter and so stays in the coroutine's frame during the wait; the
    // core is a plain pointer and must outlive the task.
    co_return co_await core->mainGetCommon(key);
}

// Gives a plain exit function the task form of the update page's callbacks. Nothing is awaited,
// and an empty function makes it a task that does nothing.
QCoro::Task<> exitWith(std::function<void(int)> exit)
{
    if (exit)
        exit(0);
    co_return;
}

} // namespace

// Sets up the frame and the scroll bar only; the pane has no column until rebuild() is called.
HomeLeftPane::HomeLeftPane(HomePaneHost& page, QWidget* parent) : QScrollArea(parent), m_page(page)
{
    setObjectName(QStringLiteral("leftPane"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar beside the column would take its width from the ID field: it lies over the margin.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFixedWidth(m_page.services().core.isIncomingOnly() ? kIncomingOnlyWidth : kWidth);
    // The area's own bar is never shown but still keeps range and position, so this second bar
    // mirrors it. It is a child of the pane outside the layout and takes no width from the column.
    m_overlayBar = new QScrollBar(Qt::Vertical, this);
    m_overlayBar->setObjectName(QStringLiteral("leftPaneScrollBar"));
    m_overlayBar->setStyleSheet(
        QStringLiteral(
            "QScrollBar:vertical { background: transparent; width: %1px; margin: 0; } "
            "QScrollBar::handle:vertical { background: rgba(128,128,128,140); border-radius: 3px; "
            "min-height: 24px; } "
            "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; } "
            "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
            .arg(kScrollBarWidth));
    m_overlayBar->hide();
    QScrollBar* own = verticalScrollBar();
    connect(own, &QScrollBar::rangeChanged, m_overlayBar, [this](int minimum, int maximum) {
        m_overlayBar->setRange(minimum, maximum);
        // The handle's length follows from the page step, so it has to be copied along with the
        // range.
        m_overlayBar->setPageStep(verticalScrollBar()->pageStep());
        // A column that fits gives the range 0 to 0, and the bar disappears.
        m_overlayBar->setVisible(maximum > minimum);
        m_overlayBar->raise();
    });
    connect(own, &QScrollBar::valueChanged, m_overlayBar, &QScrollBar::setValue);
    // The two connections do not chase each other: a scroll bar emits valueChanged only when its
    // value really changes, so the echo ends after one step.
    connect(m_overlayBar, &QScrollBar::valueChanged, own, &QScrollBar::setValue);
}

void HomeLeftPane::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    // No layout places the bar, so each resize puts it back at the right edge, 2 pixels in and
    // over the full height.
    m_overlayBar->setGeometry(width() - kScrollBarWidth - 2, 0, kScrollBarWidth, height());
}

QString HomeLeftPane::tr2(const char* text) const
{
    return m_page.services().core.translate(QString::fromUtf8(text));
}

void HomeLeftPane::rebuild()
{
    HomePageServices& services = m_page.services();
    HomeCoreCalls& core = services.core;
    const bool incomingOnly = core.isIncomingOnly();
    const bool outgoingOnly = core.isOutgoingOnly();

    // Built without a parent, apart from the column on screen, which stays in place until the swap
    // at the end.
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("leftPaneColumn"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(12, 12, 12, 12);
    if (!outgoingOnly)
        layout->addWidget(buildPresetPasswordWarning(services.window.dialogServices()));
    if (core.isCustomClient())
        layout->addWidget(loadPowered(services.window.dialogServices()));
    auto* logo = label(QStringLiteral("Veskara"), 20, column, true);
    logo->setObjectName(QStringLiteral("logo"));
    layout->addWidget(logo);
    buildTip(layout);
    // An outgoing-only build makes no board, and the null tells rebuildPasswordBoard() to leave
    // things alone.
    m_passwordBoard = nullptr;
    if (!outgoingOnly) {
        layout->addWidget(buildIDBoard());
        // The slot keeps the board's place in the column, so a new board can go in without knowing
        // its position among the other parts.
        auto* slot = new QWidget(column);
        m_passwordSlot = new QVBoxLayout(slot);
        m_passwordSlot->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(slot);
        m_passwordBoard = buildPasswordBoard();
        m_passwordSlot->addWidget(m_passwordBoard);
    }

    auto* tray = buildButton("trayButton",
                             m_page.trayStarting() ? QStringLiteral("Infobereich wird gestartet ...")
                                                   : QStringLiteral("In den Infobereich minimieren"),
                             QStringLiteral("mail-inbox"));
    // Label and enabled state are read while the column is built; a change in the tray's start
    // shows with the next rebuild().
    tray->setEnabled(!m_page.trayStarting());
    // The cast holds because buildButton() always makes a QPushButton, though it returns a QWidget
    // pointer.
    connect(static_cast<QPushButton*>(tray), &QPushButton::clicked, this,
            [this] { runDetached(m_page.minimizeToTray(), QStringLiteral("Tray hand-over failed:")); });
    layout->addWidget(tray);

    auto* settings =
        buildButton("settingsButton", QStringLiteral("Einstellungen"), QStringLiteral("preferences-system"));
    connect(static_cast<QPushButton*>(settings), &QPushButton::clicked, this,
            [this] { openFirstSettingsPage(); });
    layout->addWidget(settings);

    auto* portal = buildButton("portalButton", QStringLiteral("Mein Portal / Adressbuch"),
                               QStringLiteral("network-server"));
    connect(static_cast<QPushButton*>(portal), &QPushButton::clicked, this, [this] { openPortal(); });
    layout->addWidget(portal);

    auto* update =
        buildButton("updateButton", QStringLiteral("Update"), QStringLiteral("system-software-update"));
    connect(static_cast<QPushButton*>(update), &QPushButton::clicked, this, [this] { openUpdatePage(); });
    layout->addWidget(update);

    if (QWidget* cards = buildHelpCards())
        layout->addWidget(cards);
    buildPluginEntries(layout);

    // The stretch takes the spare height, so whatever is added after it sits at the pane's lower
    // edge.
    layout->addStretch(1);
    if (outgoingOnly) {
        // The settings icon over the pane's lower left corner.
        auto* icon = new QToolButton(column);
        icon->setObjectName(QStringLiteral("settingsIcon"));
        icon->setText(QStringLiteral("⚙"));
        icon->setAutoRaise(true);
        icon->setFixedSize(22, 22);
        icon->setStyleSheet(QStringLiteral("#settingsIcon { color: rgba(128,128,128,128); } "
                                           "#settingsIcon:hover { color: palette(window-text); }"));
        connect(icon, &QToolButton::clicked, this, [this] { openFirstSettingsPage(); });
        layout->addWidget(icon, 0, Qt::AlignLeft);
    }
    if (incomingOnly) {
        auto* divider = new QFrame(column);
        divider->setFrameShape(QFrame::HLine);
        layout->addWidget(divider);
        // The pane is the page's child: while it lives, so does the page.
        const QPointer<HomeLeftPane> self(this);
        auto* status = new OnlineStatusWidget(
            {core, services.clock, services.window.lifetimeOwner(), services.window.stateGlobal(),
             m_page.serviceStopped(), true, services.pricingUrl},
            [self] {
                if (self)
                    self->m_page.scheduleWindowSize();
            },
            column);
        status->setObjectName(QStringLiteral("statusLine"));
        layout->addWidget(status);
    }
    column->setAutoFillBackground(true);
    // Parts that arrive later (the preset-password warning) change the column's height.
    if (incomingOnly)
        column->installEventFilter(this);
    // A rebuild may run inside a click on a button of the old column: that one goes later.
    if (QWidget* old = takeWidget()) {
        // takeWidget() gives up ownership, so the old column has to be deleted from here. Hiding
        // it keeps it from view until the event loop does so.
        old->hide();
        old->deleteLater();
    }
    setWidget(column);
    // eventFilter() compares against m_column, so a layout request still coming from the old
    // column no longer changes the window's size.
    m_column = column;
    if (incomingOnly)
        m_page.scheduleWindowSize();
}

// Opens the first tab this build shows: with the keys "general" and "safety" that is "general".
// With no keys, or without one of the two service functions, nothing happens.
void HomeLeftPane::openFirstSettingsPage()
{
    HomePageServices& services = m_page.services();
    const QStringList keys = services.settingsTabKeys ? services.settingsTabKeys() : QStringList();
    if (!keys.isEmpty() && services.switchSettingsPage)
        services.switchSettingsPage(keys.first());
}

// An outgoing-only build gets no "Your Desktop" heading and a different tip. The layout's parent
// widget is the column under construction, which thereby owns the labels.
void HomeLeftPane::buildTip(QVBoxLayout* column)
{
    const bool outgoingOnly = m_page.services().core.isOutgoingOnly();
    if (!outgoingOnly)
        column->addWidget(label(tr2("Your Desktop"), 16, column->parentWidget(), true));
    auto* tip = label(tr2(outgoingOnly ? "outgoing_only_desk_tip" : "desk_tip"), 12, column->parentWidget());
    tip->setObjectName(QStringLiteral("tip"));
    column->addWidget(tip);
}

QWidget* HomeLeftPane::buildIDBoard()
{
    HomePageServices& services = m_page.services();
    auto* board = new QWidget;
    board->setObjectName(QStringLiteral("idBoard"));
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 8, 0, 0);
    auto* header = new QHBoxLayout;
    auto* caption = label(QStringLiteral("ID"), 14, board);
    caption->setStyleSheet(QStringLiteral("color: rgba(128,128,128,255);"));
    header->addWidget(caption);
    header->addStretch(1);
    auto* menu = new QToolButton(board);
    menu->setObjectName(QStringLiteral("idMenu"));
    menu->setText(QStringLiteral("⋮"));
    menu->setToolTip(tr2("Settings"));
    menu->setAutoRaise(true);
    connect(menu, &QToolButton::clicked, this, [this] {
        if (m_page.services().addSettingTab)
            m_page.services().addSettingTab();
    });
    header->addWidget(menu);
    column->addLayout(header);
    auto* field = readOnlyField("idField", kIdPoints, board);
    new TextFieldBinding(field, &services.serverModel.serverId(), &IDTextInputFormatter::formatEditUpdate);
    field->installEventFilter(this);
    // A new ID can be wider without the field being resized, so a text change needs its own refit.
    // Text that was set before this connection is fitted on the field's first resize.
    connect(field, &QLineEdit::textChanged, field, [field] { fitFieldFont(field, kIdPoints); });
    column->addWidget(field);
    return board;
}

// True only if there is no status text, approval is not by "click", and the method is not
// "use-permanent-password"; any one of these is enough to refuse. It decides both on the refresh
// button and on copying the password.
bool HomeLeftPane::oneTimeActionsAllowed() const
{
    const ServerModel& model = m_page.services().serverModel;
    return model.passwordStatus().isEmpty() && model.approveMode() != QLatin1String("click") &&
           model.verificationMethod() != QLatin1String("use-permanent-password");
}

void HomeLeftPane::rebuildPasswordBoard()
{
    if (!m_passwordBoard || !m_passwordSlot)
        return;
    // The old board leaves the layout and its parent at once, so the new one takes its place
    // alone. The deletion itself waits for the event loop, because the call may come from a signal
    // of something on the old board.
    m_passwordSlot->removeWidget(m_passwordBoard);
    m_passwordBoard->hide();
    m_passwordBoard->setParent(nullptr);
    m_passwordBoard->deleteLater();
    m_passwordBoard = buildPasswordBoard();
    m_passwordSlot->addWidget(m_passwordBoard);
}

QWidget* HomeLeftPane::buildPasswordBoard()
{
    HomePageServices& services = m_page.services();
    ServerModel& model = services.serverModel;
    auto* board = new QWidget;
    board->setObjectName(QStringLiteral("passwordBoard"));
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 8, 0, 0);
    // One line, smaller down to 12 points where it does not fit.
    auto* caption = label(tr2("One-time Password"), int(kCaptionPoints), board);
    caption->setObjectName(QStringLiteral("passwordCaption"));
    caption->setWordWrap(false);
    caption->installEventFilter(this);
    column->addWidget(caption);
    // A status text also makes oneTimeActionsAllowed() false, so the note and the refresh button
    // do not appear together.
    if (!model.passwordStatus().isEmpty()) {
        auto* note = label(model.passwordStatus(), 12, board);
        note->setObjectName(QStringLiteral("passwordNote"));
        column->addWidget(note);
    }
    auto* row = new QHBoxLayout;
    auto* field = readOnlyField("passwordField", 15, board);
    new TextFieldBinding(field, &model.serverPassword());
    field->installEventFilter(this);
    row->addWidget(field, 1);
    if (oneTimeActionsAllowed()) {
        auto* glyph = new QLabel(QStringLiteral("↻"));
        glyph->setAlignment(Qt::AlignCenter);
        glyph->setFixedSize(22, 22);
        glyph->setStyleSheet(kIconIdle);
        // The hover callback belongs to the rotation widget and may be called when the glyph is
        // already gone, hence the guarded pointer.
        const QPointer<QLabel> shown(glyph);
        auto* refresh = new AnimatedRotationWidget(
            [this] {
                // The result is not read here: the field shows the model's password through its
                // binding.
                runDetached(m_page.services().core.mainUpdateTemporaryPassword(),
                            QStringLiteral("mainUpdateTemporaryPassword failed:"));
            },
            glyph,
            [shown](bool hovered) {
                if (shown)
                    shown->setStyleSheet(hovered ? kIconHovered : kIconIdle);
            },
            board);
        refresh->setObjectName(QStringLiteral("refreshPassword"));
        refresh->setToolTip(tr2("Refresh Password"));
        refresh->setFixedSize(22, 22);
        row->addWidget(refresh);
    }
    // The pencil leads into the settings, so a build with settings disabled does not get it.
    if (!services.core.isDisableSettings()) {
        auto* edit = new QToolButton(board);
        edit->setObjectName(QStringLiteral("editPassword"));
        edit->setText(QStringLiteral("✎"));
        edit->setToolTip(tr2("Change Password"));
        edit->setAutoRaise(true);
        edit->setStyleSheet(QStringLiteral("#editPassword { color: #BDBDBD; } "
                                           "#editPassword:hover { color: palette(window-text); }"));
        connect(edit, &QToolButton::clicked, this, [this] {
            // "safety" is the name of a settings tab key; the text must match it exactly.
            if (m_page.services().switchSettingsPage)
                m_page.services().switchSettingsPage(QStringLiteral("safety"));
        });
        row->addWidget(edit);
    }
    column->addLayout(row);
    return board;
}

bool HomeLeftPane::eventFilter(QObject* watched, QEvent* event)
{
    // A style sheet applied later changes the field's padding and border.
    const bool reshaped = event->type() == QEvent::Resize || event->type() == QEvent::StyleChange;
    // The cast relies on the object name alone, so "idField" must not be given to anything but a
    // line edit. The same goes for "passwordCaption" and labels below.
    if (reshaped && watched->objectName() == QLatin1String("idField"))
        fitFieldFont(static_cast<QLineEdit*>(watched), kIdPoints);
    if (event->type() == QEvent::Resize && watched->objectName() == QLatin1String("passwordCaption"))
        fitLabelFont(static_cast<QLabel*>(watched), kCaptionPoints);
    if (reshaped && watched->property(kButtonPointsProperty).isValid())
        fitButtonFont(static_cast<QPushButton*>(watched));
    // The filter is installed on the column only in an incoming-only build, where the window's
    // height follows the column's.
    if (event->type() == QEvent::LayoutRequest && watched == m_column)
        m_page.scheduleWindowSize();
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (auto* field = qobject_cast<QLineEdit*>(watched)) {
            // The ID may always be copied. For the password the rule is asked again at the moment
            // of the double click, as the model may have changed since the board was built.
            if (field->objectName() == QLatin1String("idField") ||
                (field->objectName() == QLatin1String("passwordField") && oneTimeActionsAllowed()))
                copyToClipboard(field->text());
            // The event ends here even when nothing was copied, so the line edit does not select a
            // word on a double click.
            return true;
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

void HomeLeftPane::copyToClipboard(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
    // The text is copied in any case; without a dialog service only the notice is left out.
    if (m_page.services().dialogs)
        m_page.services().dialogs->showToast(tr2("Copied"));
}

QWidget* HomeLeftPane::buildButton(const char* name, const QString& text, const QString& icon)
{
    // `icon` is a name in the desktop's icon theme. If the theme lacks it, the icon is null and
    // fitButtonFont() leaves the label that room.
    auto* button = new QPushButton(QIcon::fromTheme(icon), text);
    button->setObjectName(QLatin1String(name));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The pane's width rules: a long label gets smaller rather than widening the pane.
    button->setMinimumWidth(1);
    button->setStyleSheet(QStringLiteral("padding-left: %1px; padding-right: %1px;").arg(kButtonPadding));
    // A font sized in pixels reports -1 here; fittedFont() then skips its loop and the button
    // keeps its font.
    button->setProperty(kButtonPointsProperty, button->font().pointSizeF());
    button->installEventFilter(this);
    return button;
}

// Returns at most one card, by rank: a startup error first, then the offer to install, then the
// offer to upgrade. Disabled installation rules out the last two but not the error. The widget has
// no parent yet and belongs to the caller; null means there is nothing to show.
QWidget* HomeLeftPane::buildHelpCards()
{
    HomeCoreCalls& core = m_page.services().core;
    QWidget* card = nullptr;
    const bool installationAllowed = !core.isDisableInstallation();
    if (!m_page.startupErrorText().isEmpty()) {
        // An empty button text makes buildInstallCard() leave the button out, so the empty action
        // can never be called.
        card = buildInstallCard({}, m_page.startupErrorText(), {}, {});
    } else if (installationAllowed && !core.mainIsInstalled()) {
        card = buildInstallCard(
            {}, core.isOutgoingOnly() ? QString() : QStringLiteral("install_tip"), QStringLiteral("Install"),
            [this] {
                // The sub windows are closed before the core starts the installation; the click
                // itself returns at once.
                runDetached(closeSubWindowsThen([this] { m_page.services().core.mainGotoInstall(); }),
                            QStringLiteral("Install failed:"));
            });
    } else if (installationAllowed && core.mainIsInstalledLowerVersion()) {
        card = buildInstallCard(
            QStringLiteral("Status"), QStringLiteral("Your installation is lower version."),
            QStringLiteral("Click to upgrade"), [this] {
                runDetached(closeSubWindowsThen([this] { m_page.services().core.mainUpdateMe(); }),
                            QStringLiteral("Upgrade failed:"));
            });
    }
    // The option hides the startup error too. The card has no parent at this point, so it can be
    // deleted directly.
    if (card && core.mainGetBuildinOption(QStringLiteral("hide-help-cards")) == QLatin1String("Y")) {
        delete card;
        return nullptr;
    }
    // Not a card: hiding the cards leaves it, but it never takes a hidden card's place.
    if (!card && core.isIncomingOnly()) {
        auto* quit = new QPushButton(tr2("Quit"));
        quit->setObjectName(QStringLiteral("quitButton"));
        connect(quit, &QPushButton::clicked, this, [this] {
            if (m_page.services().exitProcess)
                m_page.services().exitProcess(0);
        });
        auto* holder = new QWidget;
        auto* row = new QHBoxLayout(holder);
        row->addStretch(1);
        row->addWidget(quit);
        card = holder;
    }
    return card;
}

// Title, text and button are each left out when empty, so the same card serves a plain message and
// an offer with an action. All three go through the translation, the startup error included.
QWidget* HomeLeftPane::buildInstallCard(const QString& title, const QString& content, const QString& button,
                                        std::function<void()> action)
{
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("helpCard"));
    card->setStyleSheet(QStringLiteral("#helpCard { background-color: #3C7BE0; border-radius: 8px; } "
                                       "#helpCard QLabel { color: white; }"));
    auto* column = new QVBoxLayout(card);
    if (!title.isEmpty()) {
        // The temporary byte array lives to the end of the whole expression, so the pointer stays
        // valid while tr2() reads it.
        auto* heading = label(tr2(title.toUtf8().constData()), 13, card, true);
        heading->setAlignment(Qt::AlignCenter);
        column->addWidget(heading);
    }
    if (!content.isEmpty()) {
        auto* text = label(tr2(content.toUtf8().constData()), 13, card);
        text->setObjectName(QStringLiteral("helpCardContent"));
        column->addWidget(text);
    }
    if (!button.isEmpty()) {
        auto* press = new QPushButton(tr2(button.toUtf8().constData()), card);
        press->setObjectName(QStringLiteral("helpCardButton"));
        press->setFixedWidth(150);
        // With the card as context, the action is dropped together with the card when the column
        // is replaced.
        connect(press, &QPushButton::clicked, card, std::move(action));
        column->addWidget(press, 0, Qt::AlignHCenter);
    }
    return card;
}

void HomeLeftPane::buildPluginEntries(QVBoxLayout* column)
{
    // The buttons keep the order of the manager's list; an empty list adds nothing to the column.
    for (const QString& title : m_page.pluginUiManager().entries()) {
        auto* entry = new QPushButton(title + QStringLiteral("  ›"));
        entry->setObjectName(QStringLiteral("pluginEntry"));
        entry->setFlat(true);
        column->addWidget(entry);
    }
}

// `action` is taken by value so that it survives the wait in the coroutine's frame; the caller's
// closure is gone by then.
QCoro::Task<> HomeLeftPane::closeSubWindowsThen(std::function<void()> action)
{
    LifetimeGuard guard(this);
    co_await m_page.services().window.tavrixWinManager().closeAllSubWindows();
    // The pane may be destroyed while the windows close, and the actions passed in reach the core
    // through it. The check therefore has to stand between the wait and the call.
    guard.check();
    action();
}

void HomeLeftPane::openPortal()
{
    HomePageServices& services = m_page.services();
    // Checked before the page is made, since without this function nothing would take ownership of
    // it.
    if (!services.openFullPage)
        return;
    // The callback holds the window and not the pane, because the portal page may still be in use
    // when the pane is gone.
    WindowContext* window = &services.window;
    services.openFullPage(new VeskPortalPage(
        [window](const QString& id) {
            // The app frame's connect: the blank check and the relay handling come with it.
            runDetached(window->connectionRequests().connect(id), QStringLiteral("connect failed:"));
        },
        false));
}

void HomeLeftPane::openUpdatePage()
{
    HomePageServices& services = m_page.services();
    if (!services.openFullPage)
        return;
    HomeCoreCalls* core = &services.core;
    // The key and the page's argument are joined with nothing between them.
    const auto common = [core](const char* key) {
        // Only the pointer to `key` is kept, so it must be a string literal. The key
        // "vxn-verify-update:" with the argument "abc" asks the core for "vxn-verify-update:abc".
        return [core, key](QString argument) { return getCommon(core, QString::fromLatin1(key) + argument); };
    };
    VeskUpdatePage::Callbacks callbacks;
    callbacks.verify = common("vxn-verify-update:");
    callbacks.prepare = common("vxn-prepare-update:");
    // This query takes no argument, so its key has no colon at the end and does not go through
    // `common`.
    callbacks.installationStatus = [core] {
        return getCommon(core, QStringLiteral("vxn-installation-status"));
    };
    // Offered only when installed at the moment the page is built.
    if (core->mainIsInstalled())
        callbacks.start = common("vxn-start-update:");
    // Captures a copy of the exit function, so the callback depends neither on the pane nor on the
    // services structure.
    callbacks.exit = [exit = services.exitProcess] { return exitWith(exit); };
    callbacks.updateResult = [core] { return getCommon(core, QStringLiteral("vxn-update-result")); };
    services.openFullPage(new VeskUpdatePage(std::move(callbacks)));
}
