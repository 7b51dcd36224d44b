/*
 * Lists device groups and users in a side column next to a view of peers, and swaps the whole for
 * a login, network error or loading screen when needed. The selection and search text live in the
 * GroupModel: a click or a keystroke writes there, and the model's listeners bring the change
 * back. updateScreen switches at once, while rebuildRows waits for the event loop and then remakes
 * the rows and the peer view. Handlers hold the model by reference, so it must outlive the panel.
 */
#include "widgets/my_group.h"

#include "common/app_assets.h"
#include "common/dialog_services.h"
#include "common/svg_color.h"
#include "common/text_colors.h"
#include "common/text_editing_controller.h"
#include "models/group_model.h"
#include "models/peer_tab_index.h"
#include "models/user_model.h"
#include "utils/detached_task.h"
#include "widgets/busy_circle.h"
#include "widgets/error_banner.h"
#include "widgets/network_error_widget.h"
#include "widgets/peer_card_menu.h"
#include "widgets/peer_page_services.h"
#include "widgets/peers_view.h"
#include "widgets/refresh_widget.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kColumnWidth = 150;
constexpr int kBadgeSize = 20;
constexpr int kBadgeAlpha = 175;
constexpr int kGroupIconSize = 19;
constexpr QRgb kGroupIconColour = 0xFF0071FF;

// A round badge with white text.
class Badge : public QWidget {
public:
    Badge(QColor colour, QString text, QWidget* parent = nullptr)
        : QWidget(parent), m_colour(colour), m_text(std::move(text))
    {
        setFixedSize(kBadgeSize, kBadgeSize);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_colour);
        painter.drawEllipse(rect());
        QFont font = painter.font();
        font.setPixelSize(11);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QColor m_colour;
    QString m_text;
};

// Expects the search text already in lower case. Either name may match, so a user is found by
// account name even when the row shows a display name.
bool visibleUser(const UserPayload& user, const QString& lowered)
{
    return lowered.isEmpty() || user.name.toLower().contains(lowered) ||
           user.displayNameOrName().toLower().contains(lowered);
}

} // namespace

// Returns one label per user in the given order, which rebuildRows relies on to pair them by
// index. It takes two passes, as a clash is known once all are counted. Two users shown as Ann,
// named ann1 and ann2, become "Ann (@ann1)" and "Ann (@ann2)"; when a search hides one, the other
// is plain Ann again.
QStringList myGroupUserLabels(const std::vector<UserPayload>& visible)
{
    QHash<QString, int> shared;
    for (const UserPayload& user : visible)
        ++shared[user.displayNameOrName()];
    QStringList labels;
    for (const UserPayload& user : visible) {
        const QString label = user.displayNameOrName();
        // With a blank display name the suffix is left out, as there is nothing to put before it.
        if (shared.value(label) >= 2 && !user.displayName.trimmed().isEmpty())
            labels.append(user.displayName + QStringLiteral(" (@") + user.name + QStringLiteral(")"));
        else
            labels.append(label);
    }
    return labels;
}

QString myGroupBadgeText(const QString& label)
{
    if (label.isEmpty())
        return QString();
    // Takes the first whole grapheme, so a letter with combining marks or a joined emoji is not
    // cut apart; "anna" gives "A". Should no boundary be found, one code unit is used.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, label);
    const qsizetype end = finder.toNextBoundary();
    return label.left(end > 0 ? end : 1).toUpper();
}

// The look of a row is fixed when it is made: a change of selection or label comes as a new row
// from rebuildRows. The layout makes the row the parent of the icon, which is then destroyed with
// it.
MyGroupRow::MyGroupRow(QWidget* icon, const QString& label, bool me, bool selected,
                       std::function<void()> onClick, DialogServices& services, QWidget* parent)
    : QFrame(parent), m_label(label), m_selected(selected), m_onClick(std::move(onClick))
{
    setObjectName(QStringLiteral("myGroupRow"));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_StyledBackground);
    if (selected)
        setStyleSheet(QStringLiteral("#myGroupRow { background: %1; border-radius: 4px; }")
                          .arg(palette().color(QPalette::Highlight).lighter(170).name()));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(6);
    row->addWidget(icon);
    auto* text = new QLabel(label);
    text->setObjectName(QStringLiteral("myGroupRowLabel"));
    text->setTextFormat(Qt::PlainText);
    text->setToolTip(label);
    text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred); // long labels are cut, not widened
    row->addWidget(text, 1);
    if (me) {
        auto* tag = new QLabel(services.translate(QStringLiteral("Me")));
        tag->setObjectName(QStringLiteral("myGroupMe"));
        tag->setTextFormat(Qt::PlainText);
        tag->setStyleSheet(QStringLiteral(
            "color: white; background: #0071FF; border-radius: 4px; padding: 0 4px; font-size: 10px;"));
        row->addWidget(tag);
    }
}

void MyGroupRow::mouseReleaseEvent(QMouseEvent* event)
{
    // A press released outside the row is no click, and a row may have no handler.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onClick) {
        // The click changes the model, which rebuilds the rows (this one included) later.
        const auto onClick = m_onClick;
        onClick();
    }
    QFrame::mouseReleaseEvent(event);
}

// The four screens are built first, then the listeners are added, then the screen is chosen,
// because updateScreen and rebuildRows use the widgets made before them.
MyGroup::MyGroup(MyGroupServices services, QWidget* parent) : QWidget(parent), m_services(std::move(services))
{
    DialogServices& dialogs = m_services.dialogs;
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);

    m_loginScreen = new QWidget;
    auto* loginColumn = new QVBoxLayout(m_loginScreen);
    auto* login = new QPushButton(dialogs.translate(QStringLiteral("Login")));
    login->setObjectName(QStringLiteral("myGroupLogin"));
    connect(login, &QPushButton::clicked, this, [this] {
        if (m_services.login)
            m_services.login();
    });
    loginColumn->addStretch();
    loginColumn->addWidget(login, 0, Qt::AlignCenter);
    loginColumn->addStretch();
    m_stack->addWidget(m_loginScreen);

    m_networkScreen =
        netWorkErrorWidget(dialogs, m_services.refreshCurrentUser, m_services.user.networkError());
    m_stack->addWidget(m_networkScreen);

    m_loadingScreen = new QWidget;
    auto* loadingColumn = new QVBoxLayout(m_loadingScreen);
    loadingColumn->addStretch();
    loadingColumn->addWidget(new BusyCircle, 0, Qt::AlignCenter);
    loadingColumn->addStretch();
    m_stack->addWidget(m_loadingScreen);

    buildBody();

    const std::weak_ptr<bool> alive = m_alive;
    const QPointer<MyGroup> self(this);
    // The models have no removal of listeners: these end with the panel.
    const auto whileAlive = [alive, self](auto method) {
        // The generic argument lets one wrapper serve observables of text, flags and lists. The
        // new value is ignored, as the methods read the current state themselves.
        return [alive, self, method](const auto&) {
            if (!alive.expired() && self)
                (self->*method)();
        };
    };
    GroupModel& model = groups();
    m_services.user.userName().listen(whileAlive(&MyGroup::updateScreen));
    m_services.user.networkError().listen(whileAlive(&MyGroup::updateScreen));
    // The three lists matter to the screen as well as this flag, since loading is shown just while
    // they are all empty.
    model.groupLoading.listen(whileAlive(&MyGroup::updateScreen));
    model.deviceGroups.listen(whileAlive(&MyGroup::updateScreen));
    model.users.listen(whileAlive(&MyGroup::updateScreen));
    model.peers.listen(whileAlive(&MyGroup::updateScreen));
    model.deviceGroups.listen(whileAlive(&MyGroup::rebuildRows));
    model.users.listen(whileAlive(&MyGroup::rebuildRows));
    // Selection and search have no part in the choice of screen, so they lead to the rows alone.
    model.selectedAccessibleItemName.listen(whileAlive(&MyGroup::rebuildRows));
    model.isSelectedDeviceGroup.listen(whileAlive(&MyGroup::rebuildRows));
    model.searchAccessibleItemNameText.listen(whileAlive(&MyGroup::rebuildRows));
    // Chooses the first screen directly, without waiting for a change to be reported.
    updateScreen();
}

MyGroup::~MyGroup()
{
    *m_alive = false;
}

// The selection and the search text are kept in this model and not in the panel, so a panel built
// later on the same model starts from them.
GroupModel& MyGroup::groups() const
{
    return m_services.peers.groupModel;
}

QString MyGroup::selectedAccessibleItemName() const
{
    return groups().selectedAccessibleItemName.value();
}

bool MyGroup::isSelectedDeviceGroup() const
{
    return groups().isSelectedDeviceGroup.value();
}

QString MyGroup::searchAccessibleItemNameText() const
{
    return groups().searchAccessibleItemNameText.value();
}

// Lays out the error banner on top, the side column at the left and the peer view in the rest. It
// creates m_rows and m_peerView, so it has to run before a queued rebuild does.
void MyGroup::buildBody()
{
    DialogServices& dialogs = m_services.dialogs;
    GroupModel& model = groups();
    m_body = new QWidget;
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The callback handed to the banner empties groupLoadError in the model.
    column->addWidget(buildErrorBanner(
        dialogs, [&model] { model.groupLoadError.set(QString()); }, model.groupLoadError,
        model.groupLoading));

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    column->addLayout(row, 1);

    auto* side = new QFrame;
    side->setObjectName(QStringLiteral("myGroupSide"));
    side->setFixedWidth(kColumnWidth);
    side->setStyleSheet(QStringLiteral("#myGroupSide { border: 1px solid %1; border-radius: 6px; }")
                            .arg(palette().color(QPalette::Mid).name()));
    auto* sideColumn = new QVBoxLayout(side);
    sideColumn->setContentsMargins(4, 4, 4, 4);
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("myGroupSearch"));
    m_search->setFrame(false);
    m_search->setPlaceholderText(dialogs.translate(QStringLiteral("Search")));
    m_search->addAction(
        QIcon(renderSvg(assetPath(QStringLiteral("assets/icons/peers/search.svg")), QSize(16, 16),
                        SvgColorFilter{palette().color(QPalette::PlaceholderText)})),
        QLineEdit::LeadingPosition);
    // Brings back text the shared search field already holds. Typing sets off textEdited but
    // setText does not, so filling the box in code leaves the selection alone.
    m_search->setText(m_services.searchField.text());
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_services.searchField.setText(text);
        groups().searchAccessibleItemNameText.set(text);
        // Typing drops the selection, so a row that the new text filters out does not stay
        // selected unseen.
        groups().selectedAccessibleItemName.set(QString());
    });
    sideColumn->addWidget(m_search);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The list takes the width of the column and the row labels ignore their own wanted width, so
    // long names are cut and nothing needs scrolling sideways.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget;
    m_rows = new QVBoxLayout(list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(2);
    // Keeps the rows at the top of the column, and is the one item rebuildRows leaves in place.
    m_rows->addStretch();
    scroll->setWidget(list);
    sideColumn->addWidget(scroll, 1);
    row->addWidget(side);

    PeersView::Options options = PeersView::groupOptions(model);
    // The card actions have to be added before the options are moved into the view.
    useCardActions(options, m_services.peers);
    m_peerView = new PeersView(m_services.peers, std::move(options));
    m_peerView->setObjectName(QStringLiteral("myGroupPeerView"));
    row->addWidget(m_peerView, 1); // fills the rest; its cards start at the top left
    m_stack->addWidget(m_body);
    rebuildRows();
}

// The order of the tests is the order of importance: a missing login hides a network error, and
// that hides loading. A pull that starts with ten users already listed keeps the body on show.
void MyGroup::updateScreen()
{
    const GroupModel& model = groups();
    Screen screen = Screen::body;
    if (!m_services.user.isLogin())
        screen = Screen::login;
    else if (!m_services.user.networkError().value().isEmpty())
        screen = Screen::networkError;
    else if (model.groupLoading.value() && model.deviceGroups.value().empty() &&
             model.users.value().empty() && model.peers.value()->empty())
        screen = Screen::loading;
    m_screen = screen;
    // Indexed by the Screen value, so the array must keep the order of that enum.
    QWidget* shown[] = {m_loginScreen, m_networkScreen, m_loadingScreen, m_body};
    m_stack->setCurrentWidget(shown[static_cast<int>(screen)]);
}

// Drops the rows and makes them afresh from the model: matching device groups first, then matching
// users.
void MyGroup::rebuildRows()
{
    // Several fields change at once on a click or a pull: the rows are made once after them.
    if (m_rowsQueued)
        return;
    m_rowsQueued = true;
    // Having the panel as context cancels the call if the panel is destroyed before it runs.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the work starts, so a change made during the rebuild queues another one.
        m_rowsQueued = false;
        // Stops at one item, the stretch at the end. takeAt hands over the layout item but does
        // not dispose of its widget, so the two are deleted separately.
        while (m_rows->count() > 1) {
            QLayoutItem* item = m_rows->takeAt(0);
            if (QWidget* widget = item->widget())
                widget->deleteLater();
            delete item;
        }
        GroupModel& model = groups();
        const QString lowered = model.searchAccessibleItemNameText.value().toLower();
        const QString selected = model.selectedAccessibleItemName.value();
        const bool groupSelected = model.isSelectedDeviceGroup.value();
        int at = 0;
        // Makes the click handler for one row, with its own copies of the kind and the name, as
        // the lists may be replaced while the row exists. Clicking "ops" selects it; clicking it
        // again sets an empty name, which clears the selection.
        const auto toggle = [&model](bool deviceGroup, const QString& name) {
            return [&model, deviceGroup, name] {
                model.isSelectedDeviceGroup.set(deviceGroup);
                model.selectedAccessibleItemName.set(
                    model.selectedAccessibleItemName.value() == name ? QString() : name);
            };
        };
        for (const DeviceGroupPayload& group : model.deviceGroups.value()) {
            if (!lowered.isEmpty() && !group.name.toLower().contains(lowered))
                continue;
            auto* icon = new QLabel;
            icon->setPixmap(renderSvg(assetPath(QStringLiteral("assets/icons/device_group_row.svg")),
                                      QSize(kGroupIconSize, kGroupIconSize),
                                      SvgColorFilter{QColor::fromRgba(kGroupIconColour)}));
            // The flag tells a group from a user of the same name, so the two are not highlighted
            // together. Counting up the position keeps the rows in order above the stretch.
            m_rows->insertWidget(at++, new MyGroupRow(icon, group.name, false,
                                                      groupSelected && selected == group.name,
                                                      toggle(true, group.name), m_services.dialogs));
        }
        // Collected before a row is made, because the labels depend on which users are visible
        // together.
        std::vector<UserPayload> visible;
        for (const UserPayload& user : model.users.value()) {
            if (visibleUser(user, lowered))
                visible.push_back(user);
        }
        const QStringList labels = myGroupUserLabels(visible);
        const QString me = m_services.user.userName().value();
        for (std::size_t i = 0; i < visible.size(); ++i) {
            const UserPayload& user = visible[i];
            const QString& label = labels[int(i)];
            // The colour comes from the account name and the letter from the label, so a new
            // display name does not change the colour.
            auto* badge = new Badge(str2color(user.name, kBadgeAlpha), myGroupBadgeText(label));
            // The selection is compared and stored by account name, since the label can gain or
            // lose its suffix.
            m_rows->insertWidget(at++, new MyGroupRow(badge, label, user.name == me,
                                                      !groupSelected && selected == user.name,
                                                      toggle(false, user.name), m_services.dialogs));
        }
        // Done in the same queued pass, so several changes at once cost one rebuild of the cards
        // here.
        if (m_peerView)
            m_peerView->rebuild();
    });
}

// Gives the rows in display order, groups before users. The stretch has no widget and the cast of
// null is null, so it is skipped. Between a change and the queued rebuild this still returns the
// old rows.
QList<MyGroupRow*> MyGroup::rows() const
{
    QList<MyGroupRow*> out;
    for (int i = 0; i < m_rows->count(); ++i) {
        if (auto* row = qobject_cast<MyGroupRow*>(m_rows->itemAt(i)->widget()))
            out.append(row);
    }
    return out;
}

namespace my_group_tab {

// Starts a pull and returns without waiting for it; new lists reach the panel through the model's
// observables. The refresh button passes true where this passes false.
void onShown(GroupModel& groups)
{
    runDetached(groups.pull(false), QStringLiteral("pull accessibles failed:"));
}

QWidget* refreshButton(GroupModel& groups, QWidget* parent)
{
    QPixmap icon = renderSvg(assetPath(QStringLiteral("assets/icons/refresh.svg")), QSize(16, 16));
    // A click can come long after this function has returned, so the model it refers to must
    // outlive the button.
    return new RefreshWidget(
        [&groups] { runDetached(groups.pull(true), QStringLiteral("pull accessibles failed:")); }, icon,
        groups.groupLoading, parent);
}

} // namespace my_group_tab
