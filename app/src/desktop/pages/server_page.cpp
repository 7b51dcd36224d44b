/*
 * Shows the incoming connections of this device and lets its user accept, limit, elevate or close
 * them. DesktopServerPage switches between a small edge bar and a ConnectionManager, which shows a
 * waiting screen or a tab per client; a client's card stacks a header, permission tiles and action
 * buttons. The widgets share one ServerModel and redraw on its changed signal. Taps on tiles and
 * card buttons pass checkClickTime before they reach the core. Delayed work runs on a shared clock
 * and in detached tasks, so it holds its widget weakly and checks it again before acting.
 */
#include "desktop/pages/server_page.h"

#include "common/app_assets.h"
#include "common/completer.h"
#include "common/dialog_services.h"
#include "common/lifetime_guard.h"
#include "common/option_rules.h"
#include "common/svg_color.h"
#include "common/tabbar_glyphs.h"
#include "common/text_colors.h"
#include "common/window_types.h"
#include "core/platform_ffi.h"
#include "desktop/widgets/close_confirm_dialog.h"
#include "desktop/widgets/desktop_tab.h"
#include "desktop/widgets/desktop_tab_services.h"
#include "desktop/widgets/window_moves.h"
#include "models/cm_core_calls.h"
#include "models/desktop_tab_controller.h"
#include "platform/native_window_manager.h"
#include "utils/deferred_runner.h"
#include "utils/detached_task.h"
#include "widgets/audio_input.h"
#include "widgets/avatar_widget.h"
#include "widgets/msg_box.h"
#include "widgets/popup_menu_window.h"
#include "widgets/remote_block.h"
#include "widgets/unread_badge.h"

#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSvgRenderer>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <chrono>

namespace {

using namespace std::chrono_literals;

constexpr QRgb kAccent = 0xFF0071FF;
constexpr QRgb kAcceptElevateGreen = 0xFF388E3C;
constexpr QRgb kAcceptGreen = 0xFF18753C;
constexpr QRgb kCancelRed = 0xFFB42332;
constexpr QRgb kPurple = 0xFF9C27B0;
constexpr QRgb kLightRed = 0xFFFF5252;
constexpr QRgb kTileOff = 0xFF616161;
// Serves twice in checkClickTimeTask: as the pause before the click time is fetched and as the
// lead a click needs over that time.
constexpr int kClickWindowMs = 120;
// The width of 300 is the one at which cmPageWidths gives the whole page to the cards, with no
// border and no side page.
constexpr QSize kExpandedSize{300, 490};
constexpr QSize kCollapsedSize{360, 64};

QString cmIcon(const char* name)
{
    return QStringLiteral("assets/cm/%1.svg").arg(QLatin1String(name));
}

// The cards' icons, parsed once per process: every card repaints them on every change.
QSvgRenderer& iconRenderer(const QString& asset)
{
    // The map holds shared pointers, so a returned reference stays good when a later icon makes
    // the hash grow and move its entries. An asset that fails to parse is kept as well and is not
    // read again; paintIcon then draws nothing for it.
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    std::shared_ptr<QSvgRenderer>& renderer = renderers[asset];
    if (!renderer)
        renderer = std::make_shared<QSvgRenderer>(assetPath(asset));
    return *renderer;
}

void paintIcon(QPainter& painter, const QString& asset, const QRectF& box)
{
    QSvgRenderer& renderer = iconRenderer(asset);
    if (renderer.isValid())
        renderer.render(&painter, box);
}

QLabel* plainLabel(const QString& text, int pixelSize, bool bold, QColor color, QWidget* parent = nullptr)
{
    auto* label = new QLabel(parent);
    // QLabel guesses the format by default and would show text that looks like HTML as formatted
    // text. Names and ids come from the other side, so they are shown letter by letter.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// The text, cut with an ellipsis to `width` in the label's font.
void setElided(QLabel* label, const QString& text, int width)
{
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, width));
    label->setToolTip(QString());
}

// Turns a callback of the clock into something a coroutine can await. Two events can end the wait,
// the timer or the end of `lifetime`, which is why the guard is checked after the resume and not
// only before it.
QCoro::Task<> waitOn(DeferredRunner& clock, QObject* lifetime, std::chrono::milliseconds delay)
{
    LifetimeGuard guard(lifetime);
    Completer<bool> done;
    clock.schedule(delay, [done]() mutable { done.complete(true); });
    // The clock's timers go with the window: its end ends the wait too.
    const QMetaObject::Connection ended =
        QObject::connect(lifetime, &QObject::destroyed, [done]() mutable { done.complete(false); });
    co_await done.future();
    // `lifetime` usually lives on after the wait, so without this each wait would leave one more
    // connection on it. The handle can be used even when the object is already gone.
    QObject::disconnect(ended);
    guard.check();
}

// A client still waiting for authorisation counts as active too; isPending picks out just those.
bool isActive(const Client& client)
{
    return !client.disconnected;
}

bool isPending(const Client& client)
{
    return !client.disconnected && !client.authorized;
}

// The option is read when a widget is built. The control panel makes new buttons on each refresh
// and so picks up a change, while the permission tiles keep the policy they were built with.
Qt::FocusPolicy cardFocus(CmPageServices& services)
{
    return allowRemoteCMModification(services.core) ? Qt::StrongFocus : Qt::NoFocus;
}

} // namespace

bool allowRemoteCMModification(CmCoreCalls& core)
{
    const QString key = QStringLiteral("allow-remote-cm-modification");
    return option2bool(key, core.mainGetLocalOption(key));
}

// Runs `action` only if the click is more than 120 ms later than the click time the core reports.
// With a click noted at 10000, a reported 9870 gives 130 and the action runs; 9900 gives 100 and
// it is dropped, and so is any reported time after the click. If remote changes are allowed, the
// action runs at once with no check.
QCoro::Task<> checkClickTimeTask(CmPageServices& services, int connId, std::function<void()> action)
{
    if (allowRemoteCMModification(services.core)) {
        action();
        co_return;
    }
    LifetimeGuard guard(services.lifetime);
    // Noted before the first suspension, so neither the core calls nor the pause shift the moment
    // of the click.
    const qint64 noted = services.nowMs ? services.nowMs() : QDateTime::currentMSecsSinceEpoch();
    co_await services.core.cmCheckClickTime(connId);
    guard.check();
    // The click time comes from a second call after this pause, not from cmCheckClickTime itself,
    // so the order of check, pause and fetch has to stay.
    co_await waitOn(services.clock, services.lifetime, std::chrono::milliseconds(kClickWindowMs));
    const double remote = co_await services.core.cmGetClickTime();
    guard.check();
    // A time that is no number compares false: nothing acts.
    if (static_cast<double>(noted) - remote > kClickWindowMs)
        action();
}

// The action is moved into the task and runs after the pause, when the button that was tapped may
// have been replaced by a refresh. Actions therefore have to capture weak pointers or things that
// outlive the widgets.
void checkClickTime(CmPageServices& services, int connId, std::function<void()> action)
{
    runDetached(checkClickTimeTask(services, connId, std::move(action)),
                QStringLiteral("checkClickTime failed:"));
}

// Splits the content width into side page and cards, taking a small shortfall from 300 or 700 as
// the border. 300 gives cards 300 and no side page; 290 gives border 10 and cards 290; 700 gives
// cards 300 and side page 400; 690 gives border 10, cards 290 and side page 400.
CmPageWidths cmPageWidths(int width)
{
    CmPageWidths widths;
    widths.border = width > 300 ? 700 - width : 300 - width;
    // A difference outside 0 to 50 is no border but a window of another size. At 500 the
    // difference is 200, so the border is 0, the cards keep 300 and the side page gets the
    // remaining 200.
    if (widths.border < 0 || widths.border > 50)
        widths.border = 0;
    widths.cardColumn = 300 - widths.border;
    widths.sidePage = width > 300 ? width - widths.cardColumn : 0;
    return widths;
}

// 3725 seconds give 01:02:05. Two digits are a minimum, so hours do not wrap: 360000 seconds give
// 100:00:00.
QString formatElapsed(int seconds)
{
    const int hours = seconds / 3600;
    const int minutes = seconds / 60 % 60;
    return QStringLiteral("%1:%2:%3")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// ---- CmButton

CmButton::CmButton(const QColor& color, const QString& label, const QString& icon, QWidget* parent)
    : QWidget(parent), m_color(color), m_label(label), m_icon(icon)
{
    setFixedHeight(28);
    setCursor(Qt::PointingHandCursor);
    // The label is only painted, so without this name a screen reader would find no text on the
    // button.
    setAccessibleName(label);
}

QSize CmButton::sizeHint() const
{
    return {120, 28};
}

// Icon and text are centred as one group. On a 120 px button with an icon the text may take 120 -
// 8 - 16 - 4 = 92 px; a text of 60 px makes a group of 80, so the icon starts at x = 20 and the
// text at 40.
void CmButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    painter.drawRoundedRect(QRectF(rect()), 4, 4);
    QFont font = painter.font();
    font.setPixelSize(13);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const int iconSize = m_icon.isEmpty() ? 0 : 16;
    const int gap = iconSize ? 4 : 0;
    const int available = width() - 8 - iconSize - gap;
    const QString text = metrics.elidedText(m_label, Qt::ElideRight, std::max(available, 0));
    const int total = iconSize + gap + metrics.horizontalAdvance(text);
    int x = (width() - total) / 2;
    if (iconSize) {
        paintIcon(painter, m_icon, QRectF(x, (height() - iconSize) / 2.0, iconSize, iconSize));
        x += iconSize + gap;
    }
    painter.setPen(Qt::white);
    painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text);
}

void CmButton::mousePressEvent(QMouseEvent* event)
{
    // Fires on the press and passes the global position, which the audio input button needs to
    // place its menu.
    if (event->button() == Qt::LeftButton && onTapDown)
        onTapDown(event->globalPosition().toPoint());
}

void CmButton::mouseReleaseEvent(QMouseEvent* event)
{
    // The release has to fall inside the button, so a press can be taken back by dragging off
    // before letting go.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap)
        onTap();
}

// ---- CmHeader

CmHeader::CmHeader(CmPageServices& services, std::shared_ptr<Client> client, QWidget* parent)
    : QWidget(parent), m_services(services), m_client(std::move(client))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);

    // The first character of the name, or a question mark for an empty one, is the fallback
    // picture. Its background colour is derived from the name, so the same name gives the same
    // colour.
    auto* initial = plainLabel(m_client->name.isEmpty() ? QStringLiteral("?") : m_client->name.left(1), 55,
                               true, Qt::white);
    initial->setAlignment(Qt::AlignCenter);
    initial->setAutoFillBackground(true);
    QPalette palette = initial->palette();
    palette.setColor(QPalette::Window, str2color(m_client->name));
    initial->setPalette(palette);
    initial->setObjectName(QStringLiteral("initialAvatar"));
    AvatarWidget::Options options;
    options.borderRadius = 15;
    options.fallback = initial;
    options.allowWebAddress = false; // the remote side chose it
    m_avatar = buildAvatarWidget(m_client->avatar, 70, options);
    m_avatar->setFixedSize(70, 70);
    row->addWidget(m_avatar, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    const QColor pale(255, 255, 255, 180);
    // The labels start empty; refresh() at the end of the constructor fills them, and it needs all
    // four to exist.
    m_name = plainLabel(QString(), 20, true, Qt::white);
    m_peerId = plainLabel(QString(), 14, false, Qt::white);
    m_kind = plainLabel(QString(), 12, false, pale);
    m_status = plainLabel(QString(), 12, false, Qt::white);
    for (QLabel* label : {m_name, m_peerId, m_kind, m_status})
        column->addWidget(label);
    column->addStretch();
    row->addLayout(column, 1);

    const QPointer<CmHeader> self(this);
    m_timer = m_services.clock.schedule(1s, [self] {
        if (self)
            self->tick();
    });
    refresh();
}

CmHeader::~CmHeader()
{
    // The callback would find its weak pointer empty anyway; cancelling also keeps a dead header's
    // timer from staying with the clock.
    if (m_timer)
        m_services.clock.cancel(*m_timer);
}

// The clock fires once per call, so each tick schedules the next one before it does its work. The
// elapsed time is a count of ticks: it starts when the client is authorised and stands still after
// a disconnect, while the ticking itself goes on.
void CmHeader::tick()
{
    const QPointer<CmHeader> self(this);
    m_timer = m_services.clock.schedule(1s, [self] {
        if (self)
            self->tick();
    });
    if (m_client->authorized && !m_client->disconnected) {
        m_elapsed.set(m_elapsed.value() + 1);
        refresh();
    }
}

// Plain remote sessions and port forwards add no line for their type; a port forward shows through
// its own text instead. A client with neither gives an empty string, on which refresh() hides the
// label.
QString CmHeader::kindText() const
{
    QStringList lines;
    switch (m_client->type()) {
    case ClientType::terminal:
        lines << m_services.dialogs.translate(QStringLiteral("Terminal"));
        break;
    case ClientType::file:
        lines << m_services.dialogs.translate(QStringLiteral("File Transfer"));
        break;
    case ClientType::camera:
        lines << m_services.dialogs.translate(QStringLiteral("View Camera"));
        break;
    case ClientType::remote:
    case ClientType::portForward:
        break;
    }
    if (!m_client->portForward.isEmpty())
        lines << QStringLiteral("Port Forward: ") + m_client->portForward;
    return lines.join(QLatin1Char('\n'));
}

QString CmHeader::statusText() const
{
    if (!m_client->authorized)
        return m_services.dialogs.translate(QStringLiteral("Request access to your device")) +
               QStringLiteral("...");
    const QString state = m_services.dialogs.translate(m_client->disconnected ? QStringLiteral("Disconnected")
                                                                              : QStringLiteral("Connected"));
    return state + QLatin1Char(' ') + formatElapsed(m_elapsed.value());
}

void CmHeader::refresh()
{
    // A header that is not laid out yet can report a smaller width, so at least 300 is assumed,
    // which leaves 190 px for text. Margins, avatar and spacing take 100 of the 110 px.
    const int width = std::max(this->width(), 300) - 110;
    setElided(m_name, m_client->name, width);
    setElided(m_peerId, QStringLiteral("(") + m_client->peerId + QStringLiteral(")"), width);
    const QString kind = kindText();
    m_kind->setText(kind);
    m_kind->setVisible(!kind.isEmpty());
    setElided(m_status, statusText(), width);
}

void CmHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The gradient runs from the top right corner to the bottom left one, with the lighter colour
    // at the top right.
    QLinearGradient gradient(QPointF(width(), 0), QPointF(0, height()));
    gradient.setColorAt(0, QColor(0xFF8EC5FF));
    gradient.setColorAt(1, QColor(kAccent));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(QRectF(rect()).adjusted(4, 4, -4, -4), 10, 10);
}

void CmHeader::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Show events come again whenever the card was hidden in between; only the first one reports a
    // selection.
    if (m_shown)
        return;
    m_shown = true;
    // After the first frame: the window then treats this client as selected.
    const QPointer<CmHeader> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        // The hook is the one ConnectionManager sets, so this puts the client into the window's
        // title. It may be unset, hence the second test.
        DesktopTabController* tabs = self->m_services.model.tabController();
        if (tabs && tabs->onSelected)
            tabs->onSelected(QString::number(self->m_client->id));
    });
}

// ---- CmPermissionTile

CmPermissionTile::CmPermissionTile(const QString& name, const QString& label, const QString& icon,
                                   QWidget* parent)
    : QWidget(parent), m_name(name), m_label(label), m_icon(icon)
{
    setFixedHeight(52);
    setAccessibleName(label);
}

// Painting, the background colour and the click handling all read these two flags, so state
// changes have to come through here to be repainted.
void CmPermissionTile::setState(bool on, bool changeable)
{
    m_on = on;
    m_changeable = changeable;
    setToolTip(m_label + QStringLiteral(": ") + (on ? QStringLiteral("Ein") : QStringLiteral("Aus")));
    setCursor(changeable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

// An "off" tile looks the same whether or not it can be changed; only an "on" tile is paled, to 60
// % opacity, when it is locked.
QColor CmPermissionTile::background() const
{
    if (!m_on)
        return QColor(kTileOff);
    QColor color(kAccent);
    if (!m_changeable)
        color.setAlphaF(0.6);
    return color;
}

void CmPermissionTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background());
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
    paintIcon(painter, m_icon, QRectF(8, (height() - 22) / 2.0, 22, 22));
    QFont font = painter.font();
    font.setPixelSize(12);
    painter.setFont(font);
    painter.setPen(Qt::white);
    const QFontMetrics metrics(font);
    // The icon ends at 8 + 22 = 30, so the text starts 6 px after it, and another 6 px stay free
    // on the right.
    const int left = 36;
    const int textWidth = width() - left - 6;
    // Two lines at most, the second cut with an ellipsis.
    QString first = m_label;
    QString second;
    if (metrics.horizontalAdvance(m_label) > textWidth) {
        int cut = m_label.size();
        // Steps back from space to space until the part before the cut fits. "Enable file copy and
        // paste" is first tried up to "and", then up to "copy", which leaves "and paste" for the
        // second line. With no space left, lastIndexOf gives -1 and the loop ends.
        while (cut > 0 && metrics.horizontalAdvance(m_label.left(cut)) > textWidth)
            cut = m_label.lastIndexOf(QLatin1Char(' '), cut - 1);
        // Not even the first word fits, so the label is split in the middle of its characters.
        if (cut <= 0)
            cut = m_label.size() / 2;
        first = m_label.left(cut);
        second = metrics.elidedText(m_label.mid(cut).trimmed(), Qt::ElideRight, textWidth);
    }
    const int line = metrics.height();
    int y = 4;
    painter.drawText(QRect(left, y, textWidth, line), Qt::AlignHCenter, first);
    y += line;
    if (!second.isEmpty()) {
        painter.drawText(QRect(left, y, textWidth, line), Qt::AlignHCenter, second);
        y += line;
    }
    const QString state = m_on ? QStringLiteral("Ein") : QStringLiteral("Aus");
    // The state line is centred as a group too: a 12 px icon, a 4 px gap and the word.
    const int stateWidth = 12 + 4 + metrics.horizontalAdvance(state);
    const int x = left + (textWidth - stateWidth) / 2;
    // The state sits at the bottom edge unless the label reaches further down. In a tile 52 px
    // high, lines of 15 px put both at 34; with lines of 17 px a two-line label ends at 38 and
    // pushes the state there from 32.
    y = std::max(y, height() - line - 3);
    paintIcon(painter, cmIcon(m_on ? "check_circle" : "circle"), QRectF(x, y + (line - 12) / 2.0, 12, 12));
    painter.drawText(QRect(x + 16, y, stateWidth, line), Qt::AlignLeft | Qt::AlignVCenter, state);
}

// A tap does not flip the tile. It only tells the board, and the tile changes when the board calls
// setState with the client's values.
void CmPermissionTile::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_changeable &&
        onTap)
        onTap();
}

void CmPermissionTile::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    QToolTip::showText(event->globalPosition().toPoint(), toolTip(), this); // at once
}

// ---- CmPrivilegeBoard

namespace {

// `name` has a double use: it is the key for Client::permission and the field name in the core's
// client list. `label` is a translation key and `icon` a file name for cmIcon. forCamera marks the
// rows that a camera client gets too.
struct PermissionRow {
    const char* name;
    const char* label;
    const char* icon;
    bool forCamera;
};

// The order here is the order on screen, two tiles to a row: keyboard beside clipboard, then audio
// beside file. A camera client gets just audio and recording, side by side.
constexpr PermissionRow kPermissionRows[] = {
    {"keyboard", "Enable keyboard/mouse", "keyboard", false},
    {"clipboard", "Enable clipboard", "clipboard", false},
    {"audio", "Enable audio", "speaker", true},
    {"file", "Enable file copy and paste", "upload", false},
    {"restart", "Enable remote restart", "restart", false},
    {"recording", "Enable recording session", "videocam", true},
    {"block_input", "Enable blocking user input", "block", false},
    {"privacy_mode", "Enable privacy mode", "eye_off", false},
};

} // namespace

CmPrivilegeBoard::CmPrivilegeBoard(CmPageServices& services, std::shared_ptr<Client> client, QWidget* parent)
    : QWidget(parent), m_services(services), m_client(std::move(client))
{
    setFixedHeight(270);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 4, 8, 4);
    column->addWidget(plainLabel(m_services.dialogs.translate(QStringLiteral("Permissions")), 16, true,
                                 palette().color(QPalette::WindowText)));
    auto* grid = new QGridLayout;
    grid->setSpacing(6);
    column->addLayout(grid);
    column->addStretch();

    const bool camera = m_client->type() == ClientType::camera;
    // The core answers with a JSON list as text, so "[]" means there is no privacy mode to offer.
    // This is asked once, when the board is built; refresh() changes the tiles' state but not
    // which tiles there are.
    const bool privacy = m_services.core.mainSupportedPrivacyModeImpls() != QLatin1String("[]");
    for (const PermissionRow& row : kPermissionRows) {
        if (camera && !row.forCamera)
            continue;
        if (!camera && QLatin1String(row.name) == QLatin1String("privacy_mode") && !privacy)
            continue;
        auto* tile = new CmPermissionTile(QString::fromLatin1(row.name),
                                          m_services.dialogs.translate(QString::fromLatin1(row.label)),
                                          cmIcon(row.icon), this);
        tile->setFocusPolicy(cardFocus(m_services));
        const QPointer<CmPrivilegeBoard> self(this);
        // The closure is stored in the tile, so it can use the plain tile pointer. The board is
        // held weakly because the click check can outlast it.
        tile->onTap = [self, tile] {
            if (!self)
                return;
            const QString name = tile->name();
            // Read before the click check, so the request is the opposite of what the user saw
            // when tapping, even if a refresh changes the tile during the pause.
            const bool value = !tile->isOn();
            checkClickTime(self->m_services, self->m_client->id, [self, name, value] {
                if (self)
                    runDetached(self->switchPermission(name, value),
                                QStringLiteral("cmSwitchPermission failed:"));
            });
        };
        // The place comes from the number of tiles made so far, so skipped rows leave no gap: the
        // fourth tile has index 3 and goes to row 1, column 1.
        grid->addWidget(tile, int(m_tiles.size()) / 2, int(m_tiles.size()) % 2);
        m_tiles.push_back(tile);
    }
    refresh();
}

// Tiles can be changed unless the option is exactly "N"; any other value, an empty one included,
// allows it.
void CmPrivilegeBoard::refresh()
{
    const bool changeable = m_services.core.mainGetBuildinOption(
                                QStringLiteral("enable-perm-change-in-accept-window")) != QLatin1String("N");
    for (CmPermissionTile* tile : m_tiles) {
        // A null pointer means the client has no permission of that name; the tile then shows as
        // off.
        const bool* field = m_client->permission(tile->name());
        tile->setState(field && *field, changeable);
    }
}

// Sends the change, reads the client list back and copies the permissions found there into the
// shared Client, from which refresh() redraws the tiles. Core and client are kept in locals
// because the board may be gone while the calls run; up to the guard check only those locals and
// the parameters are used.
QCoro::Task<> CmPrivilegeBoard::switchPermission(QString name, bool value)
{
    LifetimeGuard guard(this);
    CmCoreCalls& core = m_services.core;
    std::shared_ptr<Client> client = m_client;
    try {
        co_await core.cmSwitchPermission(client->id, name, value);
        // What the core applied, not what was asked for.
        const QString state = co_await core.cmGetClientsState();
        // With exceptions turned off, text that cannot be parsed gives a value that is no array,
        // and the client keeps its permissions.
        const Json list = Json::parse(state.toStdString(), nullptr, false);
        if (list.is_array()) {
            for (const auto& element : list) {
                const auto id = element.is_object() ? element.find("id") : element.end();
                // The tests are in a fixed order: `id` may only be read once the element is known
                // to be an object that has the field. Entries of other clients are passed over.
                if (!element.is_object() || id == element.end() || !id->is_number_integer() ||
                    id->get<int64_t>() != client->id)
                    continue;
                // All permissions are taken over, not only the one tapped, so side effects in the
                // core show up too. A field that is missing or not a boolean leaves the old value.
                for (const PermissionRow& row : kPermissionRows) {
                    const auto it = element.find(row.name);
                    if (bool* field = client->permission(QString::fromLatin1(row.name));
                        field && it != element.end() && it->is_boolean())
                        *field = it->get<bool>();
                }
            }
        }
    } catch (const std::exception& error) {
        // A failed call ends here, so the refresh below still runs and shows the values the client
        // really has.
        qWarning().noquote() << "cmSwitchPermission failed:" << error.what();
    }
    // The board may have been destroyed during the calls, so this has to come before refresh()
    // touches it.
    guard.check();
    refresh();
}

// ---- CmControlPanel

CmControlPanel::CmControlPanel(CmPageServices& services, std::shared_ptr<Client> client, QWidget* parent)
    : QWidget(parent), m_services(services), m_client(std::move(client))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 8);
    refresh();
}

QList<CmButton*> CmControlPanel::buttons() const
{
    return m_body ? m_body->findChildren<CmButton*>() : QList<CmButton*>();
}

// Takes the untranslated text, as addButton does, and compares translations. Gives the first
// match, or null if the current state has no such button.
CmButton* CmControlPanel::button(const QString& label) const
{
    for (CmButton* button : buttons())
        if (button->label() == m_services.dialogs.translate(label))
            return button;
    return nullptr;
}

// Puts the button into `row`, or into `column` when there is no row. Its parent is m_body, so
// refresh() has to create the body before the builders run. An empty action leaves onTap unset,
// which the audio input button uses to react to the press instead.
CmButton* CmControlPanel::addButton(QVBoxLayout* column, QLayout* row, const QColor& color,
                                    const QString& label, const QString& icon, std::function<void()> action)
{
    auto* button = new CmButton(color, m_services.dialogs.translate(label), icon, m_body);
    button->setFocusPolicy(cardFocus(m_services));
    if (action) {
        CmPageServices* services = &m_services;
        const int id = m_client->id;
        // Services and id are captured instead of the panel: the click check needs nothing else,
        // and the panel may be gone before it ends.
        button->onTap = [services, id, action] { checkClickTime(*services, id, action); };
    }
    if (row)
        row->addWidget(button);
    else
        column->addWidget(button);
    return button;
}

// Throws away all buttons and builds the set for the client's current state, so no button has to
// be kept in step with the model by hand.
void CmControlPanel::refresh()
{
    if (m_body) {
        // Later: one of its buttons may be the one whose tap changed the model.
        m_body->hide();
        // Dropping the parent takes the old body out of the panel at once, while its deletion
        // waits for the event loop.
        m_body->setParent(nullptr);
        m_body->deleteLater();
    }
    m_body = new QWidget(this);
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // The stretch comes first, so the buttons gather at the bottom.
    column->addStretch();
    // Authorisation is tested before disconnection, in the same order as in CmHeader::statusText,
    // so header and buttons show the same phase.
    if (!m_client->authorized)
        buildUnAuthorized(column);
    else if (m_client->disconnected)
        buildDisconnected(column);
    else
        buildAuthorized(column);
    layout()->addWidget(m_body);
}

// Cancel is offered in any case. Accept is left out when the approve mode is "password", and
// Accept and Elevate needs that permission to accept plus a remote-control client, a core that can
// elevate and a model that still shows the offer.
void CmControlPanel::buildUnAuthorized(QVBoxLayout* column)
{
    const bool elevation = m_services.core.cmCanElevate() && m_services.model.showElevation() &&
                           m_client->type() == ClientType::remote;
    const bool accept = m_services.model.approveMode() != QLatin1String("password");
    const QPointer<CmControlPanel> self(this);
    if (elevation && accept) {
        auto* button = addButton(column, nullptr, QColor(kAcceptElevateGreen),
                                 QStringLiteral("Accept and Elevate"), cmIcon("shield"), [self] {
                                     if (!self)
                                         return;
                                     // Accepting comes first, and minimising last because
                                     // handleAccept may still resize the window. Both handlers
                                     // only start their core calls, so the elevation does not wait
                                     // for the login response to finish.
                                     self->handleAccept();
                                     self->handleElevate();
                                     self->m_services.window.minimize();
                                 });
        button->setToolTip(m_services.dialogs.translate(QStringLiteral("accept_and_elevate_btn_tooltip")));
    }
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    column->addLayout(row);
    if (accept)
        addButton(column, row, QColor(kAcceptGreen), QStringLiteral("Accept"), cmIcon("check"), [self] {
            if (self)
                self->handleAccept();
        });
    addButton(column, row, QColor(kCancelRed), QStringLiteral("Cancel"), cmIcon("cross"), [self] {
        if (self)
            self->handleDisconnect();
    });
}

// The groups are independent of each other: a voice call, an incoming call, a switched session and
// elevation each add their buttons if they apply. Disconnect is added in any case, as the last
// one.
void CmControlPanel::buildAuthorized(QVBoxLayout* column)
{
    // The plain core calls below capture this reference and the id, not the panel, so they go
    // through even if the panel is rebuilt or gone after the tap.
    CmCoreCalls& core = m_services.core;
    const int id = m_client->id;
    const QPointer<CmControlPanel> self(this);
    if (m_client->inVoiceCall) {
        auto* row = new QHBoxLayout;
        column->addLayout(row);
        auto* audio =
            addButton(column, row, QColor(kAccent), QStringLiteral("Audio input"), cmIcon("mic"), {});
        CmPageServices* services = &m_services;
        // The press position has to be kept across the click check, since the menu opens only
        // afterwards and belongs where the user pressed.
        audio->onTapDown = [services, id, self](QPoint at) {
            checkClickTime(*services, id, [self, at] {
                if (self)
                    runDetached(self->showAudioMenu(at), QStringLiteral("the audio input menu failed:"));
            });
        };
        addButton(column, row, QColor(kCancelRed), QStringLiteral("Stop voice call"), cmIcon("call_end"),
                  [&core, id] {
                      runDetached(core.cmCloseVoiceCall(id), QStringLiteral("cmCloseVoiceCall failed:"));
                  });
    }
    if (m_client->incomingVoiceCall) {
        auto* row = new QHBoxLayout;
        column->addLayout(row);
        addButton(column, row, QColor(kAccent), QStringLiteral("Accept"), cmIcon("phone"), [&core, id] {
            runDetached(core.cmHandleIncomingVoiceCall(id, true),
                        QStringLiteral("cmHandleIncomingVoiceCall failed:"));
        });
        addButton(column, row, QColor(kCancelRed), QStringLiteral("Dismiss"), cmIcon("phone_off"),
                  [&core, id] {
                      runDetached(core.cmHandleIncomingVoiceCall(id, false),
                                  QStringLiteral("cmHandleIncomingVoiceCall failed:"));
                  });
    }
    if (m_client->fromSwitch)
        addButton(
            column, nullptr, QColor(kPurple), QStringLiteral("Switch Sides"), cmIcon("reply"),
            [&core, id] { runDetached(core.cmSwitchBack(id), QStringLiteral("cmSwitchBack failed:")); });
    if (core.cmCanElevate() && m_services.model.showElevation() && m_client->type() == ClientType::remote)
        addButton(column, nullptr, QColor(kAccent), QStringLiteral("Elevate"), cmIcon("shield"), [self] {
            if (!self)
                return;
            self->handleElevate();
            self->m_services.window.minimize();
        });
    addButton(column, nullptr, QColor(kLightRed), QStringLiteral("Disconnect"), cmIcon("link_off"), [self] {
        if (self)
            self->handleDisconnect();
    });
}

void CmControlPanel::buildDisconnected(QVBoxLayout* column)
{
    const QPointer<CmControlPanel> self(this);
    addButton(column, nullptr, QColor(kAccent), QStringLiteral("Close"), QString(), [self] {
        if (self)
            runDetached(self->handleClose(), QStringLiteral("handleClose failed:"));
    });
}

// Answers the login request and then looks for clients that still wait for authorisation. While
// there is one, the window keeps its place; otherwise it goes to its expanded size in the bottom
// right corner.
void CmControlPanel::handleAccept()
{
    ServerModel& model = m_services.model;
    runDetached(model.sendLoginResponse(m_client, true), QStringLiteral("sendLoginResponse failed:"));
    const bool pending =
        std::any_of(model.clients().begin(), model.clients().end(),
                    [](const std::shared_ptr<Client>& client) { return isPending(*client); });
    if (!pending)
        m_services.nativeWindow.setAlignment(kExpandedSize, WindowAlignment::bottomRight);
}

// The flag is cleared before the core is asked, so the elevation buttons are left out the next
// time a panel is built.
void CmControlPanel::handleElevate()
{
    m_services.model.setShowElevation(false);
    runDetached(m_services.core.cmElevatePortable(m_client->id), QStringLiteral("cmElevatePortable failed:"));
}

void CmControlPanel::handleDisconnect()
{
    runDetached(m_services.core.cmCloseConnection(m_client->id), QStringLiteral("cmCloseConnection failed:"));
}

// Removes the disconnected client from the core and then asks how many are left. At 0 the window
// closes for real; with others left it stays open for them.
QCoro::Task<> CmControlPanel::handleClose()
{
    CmPageServices& services = m_services; // outlives the panel
    // Copied before the first await, because removing the client can take this panel away while
    // the task still runs.
    const int id = m_client->id;
    co_await services.core.cmRemoveDisconnectedConnection(id);
    if (co_await services.core.cmGetClientsLength() == 0)
        services.window.closeForReal();
}

// Fetches the devices first and opens the menu only when there is something to choose; an empty
// list brings a message box instead. Without a platform object nothing happens.
QCoro::Task<> CmControlPanel::showAudioMenu(QPoint globalPosition)
{
    CmPageServices& services = m_services;
    if (!services.platform)
        co_return;
    LifetimeGuard guard(this);
    const AudioDevicesInfo info = co_await AudioInput::getDevicesInfo(*services.platform, true, true);
    // The card can close while the devices are being fetched, and the rest needs the panel and its
    // window.
    guard.check();
    if (info.devices.isEmpty()) {
        msgBox(services.sessionId, QStringLiteral("custom-nocancel-info"), QStringLiteral("Prompt"),
               QStringLiteral("no_audio_input_device_tip"), QString(), services.dialogManager);
        co_return;
    }
    QList<PopupMenuEntry> entries;
    PlatformFFI* platform = services.platform;
    for (const QString& device : info.devices) {
        PopupMenuItem item;
        item.height = 18;
        item.padding = QMargins();
        auto* label = new QLabel;
        label->setTextFormat(Qt::PlainText);
        const QString mark = device == info.current ? QStringLiteral("\u25C9 ") : QStringLiteral("\u25CB ");
        // The mark and the name share 220 px and may be cut, but only on screen: onTap passes the
        // full device name.
        label->setText(label->fontMetrics().elidedText(mark + device, Qt::ElideRight, 220));
        item.child = label;
        // Captures the platform and the name, not the panel, so a choice does not depend on the
        // panel still being there.
        item.onTap = [platform, device] {
            runDetached(AudioInput::setDevice(*platform, device, true, true),
                        QStringLiteral("setDevice failed:"));
        };
        entries.push_back(item);
    }
    // The menu wants the distances to the window's four edges, so the global point is first mapped
    // into the window. A press at (100, 400) in a window of 300 x 490 gives left 100, top 400,
    // right 200 and bottom 90.
    const QWidget* frame = window();
    const QPoint at = frame->mapFromGlobal(globalPosition);
    const RelativeRect position{double(at.x()), double(at.y()), double(frame->width() - at.x()),
                                double(frame->height() - at.y())};
    co_await showMenu(this, entries, position);
}

// ---- CmConnectionCard

CmConnectionCard::CmConnectionCard(CmPageServices& services, std::shared_ptr<Client> client, QWidget* parent)
    : QWidget(parent), m_client(std::move(client))
{
    setObjectName(QStringLiteral("cmCard%1").arg(m_client->id));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_header = new CmHeader(services, m_client, this);
    m_header->setFixedHeight(110);
    column->addWidget(m_header);
    const ClientType type = m_client->type();
    // Other kinds of client have no permission tiles; m_board then stays null, and refresh() has
    // to test for that.
    if (type == ClientType::remote || type == ClientType::camera) {
        m_board = new CmPrivilegeBoard(services, m_client, this);
        column->addWidget(m_board);
    }
    column->addStretch();
    m_panel = new CmControlPanel(services, m_client, this);
    column->addWidget(m_panel);
    // Header, board and panel do not listen to the model themselves; the card passes its changes
    // on. The signal names no client, so each card refreshes on a change to any of them. Qt ends
    // the connection with the card.
    connect(&services.model, &ServerModel::changed, this, &CmConnectionCard::refresh);
    refresh();
}

// The tiles disappear after a disconnect, as there is nothing left to permit, while header and
// panel stay to show the end of the session and the Close button.
void CmConnectionCard::refresh()
{
    m_header->refresh();
    if (m_board) {
        m_board->setVisible(!m_client->disconnected);
        m_board->refresh();
    }
    m_panel->refresh();
}

QWidget* buildConnectionCard(CmPageServices& services, const std::shared_ptr<Client>& client)
{
    // Made without a parent, so whoever calls this has to place the card in a widget that takes it
    // over.
    return new CmConnectionCard(services, client);
}

// ---- ConnectionManager

namespace {

// The card column beside the (empty) side-page slot, sized by the content width.
class CmPageView : public QWidget {
public:
    CmPageView(QWidget* sidePage, QWidget* cardColumn) : m_sidePage(sidePage), m_cardColumn(cardColumn)
    {
        // Taking both as children makes the view their owner; there is no layout, so resizeEvent
        // has to place them.
        sidePage->setParent(this);
        cardColumn->setParent(this);
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        // At a width of 300 the side page is hidden and the cards start at 0. At 700 the side page
        // takes 0 to 400 and the cards the 300 px to its right.
        const CmPageWidths widths = cmPageWidths(width());
        m_sidePage->setVisible(widths.sidePage > 0);
        m_sidePage->setGeometry(0, 0, widths.sidePage, height());
        m_cardColumn->setGeometry(widths.sidePage, 0, widths.cardColumn, height());
    }

private:
    QWidget* m_sidePage;
    QWidget* m_cardColumn;
};

} // namespace

ConnectionManager::ConnectionManager(CmPageServices& services, QWidget* parent)
    : QWidget(parent), m_services(services)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    if (DesktopTabController* tabs = services.model.tabController()) {
        const QPointer<ConnectionManager> self(this);
        tabs->onSelected = [self](const QString& key) {
            if (self)
                self->onSelected(key);
        };
    }
    connect(&services.model, &ServerModel::changed, this, &ConnectionManager::rebuild);
    // Mouse events go to the child widget under the pointer, so the filter sits on the application
    // to see them all. Qt removes it when this object is destroyed.
    qApp->installEventFilter(this);
    rebuild();
    // Asked for after the model's signal is connected and the first content is built, so the
    // changes it brings are not missed.
    runDetached(services.model.updateClientState(), QStringLiteral("updateClientState failed:"));
}

bool ConnectionManager::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress && watched->property("cmDrag").toBool()) {
        // The press is used up here, so the drag area itself does not get it.
        startDragging(m_services.nativeWindow);
        return true;
    }
    // A press or movement over this page shows that someone is using it, so the pending hiding is
    // called off. The filter sees other windows' events too, hence the test for ancestry. The
    // event is then passed on as usual.
    if ((type == QEvent::MouseButtonPress || type == QEvent::MouseMove) &&
        m_services.model.cmHiddenTimerSet()) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && (widget == this || isAncestorOf(widget)))
            m_services.model.cancelCmHiddenTimer();
    }
    return QWidget::eventFilter(watched, event);
}

// The content has just two forms, waiting screen and tabs, and is replaced only when the model
// goes from no clients to some or back. Other changes leave it alone, so the tab widget is not
// rebuilt each time a client comes or goes.
void ConnectionManager::rebuild()
{
    const bool hasClients = !m_services.model.clients().empty();
    if (m_content && hasClients == m_hadClients)
        return;
    m_hadClients = hasClients;
    if (m_content) {
        m_layout->removeWidget(m_content);
        m_content->hide();
        // Deleted later, since this can run from a signal that started inside the old content.
        m_content->deleteLater();
    }
    // Both point into the content being dropped; the branch below sets the one that applies.
    m_tab = nullptr;
    m_waiting = nullptr;
    if (!hasClients) {
        m_content = new QWidget(this);
        auto* column = new QVBoxLayout(m_content);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(buildTitleBar());
        m_waiting = plainLabel(m_services.dialogs.translate(QStringLiteral("Waiting")), 14, false,
                               palette().color(QPalette::WindowText), m_content);
        m_waiting->setAlignment(Qt::AlignCenter);
        column->addWidget(m_waiting, 1);
    } else {
        DesktopTabOptions options;
        options.showMinimize = false;
        options.showMaximize = false;
        options.selectedBorderColor = QColor(kAccent);
        options.maxLabelWidth = 100;
        const QPointer<ConnectionManager> self(this);
        // If the manager is gone, true lets the close go ahead. The lambda is itself a coroutine
        // and its captures live in the closure, not in the coroutine's frame, so `self` is used
        // only before the first suspension.
        options.onWindowCloseButton = [self]() -> QCoro::Task<std::optional<bool>> {
            if (!self)
                co_return true;
            co_return co_await self->handleWindowCloseButton();
        };
        ServerModel* model = &m_services.model;
        options.tabBuilder = [model](const QString& key, QWidget* icon, QWidget* label,
                                     TabThemeConf) -> QWidget* {
            auto* tab = new QWidget;
            auto* row = new QHBoxLayout(tab);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(4);
            if (icon)
                row->addWidget(icon);
            label->setToolTip(key);
            row->addWidget(label);
            bool ok = false;
            const int id = key.toInt(&ok);
            // The tab key is the client's id as text. A key that is no number, or whose client has
            // gone, gives a tab without the unread badge.
            if (const auto client = ok ? model->clientById(id) : nullptr)
                row->addWidget(unreadMessageCountBuilder(&client->unreadChatMessageCount));
            return tab;
        };
        options.pageViewBuilder = [self](QWidget* pageArea) -> QWidget* {
            return self ? self->buildPageView(pageArea) : pageArea;
        };
        m_tab =
            new DesktopTab(m_services.tabs, m_services.model.sharedTabController(), std::move(options), this);
        m_content = m_tab;
    }
    m_layout->addWidget(m_content);
}

// Only the waiting screen uses this bar; with clients, the DesktopTab takes its place. Its close
// button closes for real without asking, as there is no connection to lose.
QWidget* ConnectionManager::buildTitleBar()
{
    auto* bar = new QWidget;
    bar->setFixedHeight(28);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(0);
    auto* icon = new QLabel(bar);
    icon->setPixmap(QIcon(assetPath(QStringLiteral("assets/icon.svg"))).pixmap(30, 30));
    icon->setFixedSize(30, 30);
    row->addWidget(icon);
    auto* drag = new QWidget(bar);
    drag->setObjectName(QStringLiteral("cmDragArea"));
    row->addWidget(drag, 1);
    drag->setProperty("cmDrag", true); // pressing it moves the window (eventFilter)
    row->addSpacing(4);
    auto* close = new QPushButton(bar);
    close->setObjectName(QStringLiteral("cmCloseButton"));
    close->setFlat(true);
    close->setFocusPolicy(Qt::NoFocus);
    close->setIcon(QIcon(assetPath(tabbarGlyphAsset(tabbar_glyph::kClose))));
    close->setIconSize(QSize(18, 18));
    CmWindowControl* window = &m_services.window;
    connect(close, &QPushButton::clicked, this, [window] { window->closeForReal(); });
    row->addWidget(close);
    return bar;
}

// Without permission for remote changes, both columns are wrapped in a remote block and the card
// area gives up keyboard focus. The option is read as the view is built, so a change applies with
// the next one. Wrapping comes before CmPageView, which has to place the outer widgets.
QWidget* ConnectionManager::buildPageView(QWidget* pageArea)
{
    auto* sidePage = new QWidget; // filled by the side page of chat and file log
    sidePage->setObjectName(QStringLiteral("cmSidePage"));
    QWidget* cardColumn = pageArea;
    QWidget* side = sidePage;
    if (!allowRemoteCMModification(m_services.core)) {
        pageArea->setFocusPolicy(Qt::NoFocus);
        cardColumn = buildRemoteBlock(m_services.dialogs, m_controlPageBlock, pageArea, false);
        side = buildRemoteBlock(m_services.dialogs, m_sidePageBlock, sidePage, true);
    }
    cardColumn->setObjectName(QStringLiteral("cmCardColumn"));
    return new CmPageView(side, cardColumn);
}

// True lets the window close. The user is asked only if there are at least two tabs and the option
// is on, so a single connection closes without a dialog.
QCoro::Task<std::optional<bool>> ConnectionManager::handleWindowCloseButton()
{
    DesktopTabController* tabs = m_services.model.tabController();
    if (!tabs || tabs->length() < 2)
        co_return true;
    const QString key = QStringLiteral("enable-confirm-closing-tabs");
    if (!option2bool(key, m_services.core.mainGetLocalOption(key)))
        co_return true;
    co_return co_await closeConfirmDialog(m_services.tabs);
}

void ConnectionManager::onSelected(const QString& key)
{
    bool ok = false;
    const int id = key.toInt(&ok);
    const auto client = ok ? m_services.model.clientById(id) : nullptr;
    // A key that is no number or belongs to a client already gone leaves the title as it is.
    if (!client)
        return;
    const QString label = m_services.tabLabel ? m_services.tabLabel(client->peerId) : client->peerId;
    m_services.nativeWindow.setTitle(getWindowNameWithId(label, std::nullopt));
}

// ---- DesktopServerPage

DesktopServerPage::DesktopServerPage(CmPageServices& services, QWidget* parent)
    : QWidget(parent), m_services(services)
{
    setObjectName(QStringLiteral("desktopServerPage"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    if (DesktopTabController* tabs = services.model.tabController()) {
        const QPointer<DesktopServerPage> self(this);
        // This hook is set again to null in the destructor; the weak pointer covers the time in
        // between.
        tabs->onRemoved = [self](int, const QString&) {
            if (self)
                self->onRemoveId();
        };
    }
    connect(&services.model, &ServerModel::changed, this, [this] {
        // The placement comes first because it can change m_collapsed. If the bar is still shown
        // after that, it is built anew, as its count and its list of ids are fixed when it is
        // made. The expanded manager follows the model by itself.
        updateSessionPlacement();
        if (m_collapsed)
            rebuild();
    });
    rebuild();
    // Clients may be there already without a change signal to come, so placement also runs once
    // from the event loop, after construction.
    QTimer::singleShot(0, this, [this] { updateSessionPlacement(); });
}

DesktopServerPage::~DesktopServerPage()
{
    if (m_collapseTimer)
        m_services.clock.cancel(*m_collapseTimer);
    if (DesktopTabController* tabs = m_services.model.tabController())
        tabs->onRemoved = nullptr;
}

void DesktopServerPage::onRemoveId()
{
    // The window exists for its connections, so it closes with the last tab.
    DesktopTabController* tabs = m_services.model.tabController();
    if (tabs && tabs->length() == 0)
        m_services.window.closeForReal();
}

// The edge bar is made anew on each call, while an existing manager is kept. m_manager is null
// exactly while the bar is shown, which tells the expanded branch that a manager has to be made.
void DesktopServerPage::rebuild()
{
    QWidget* old = m_content;
    if (m_collapsed) {
        m_content = buildSessionEdgeBar();
        m_manager = nullptr;
    } else if (!m_manager) {
        m_manager = new ConnectionManager(m_services, this);
        m_content = m_manager;
    } else {
        return;
    }
    if (old) {
        m_layout->removeWidget(old);
        old->hide();
        // The call may come from a click on a button of the old bar, so that bar must live until
        // the handler has returned.
        old->deleteLater();
    }
    m_layout->addWidget(m_content);
}

QWidget* DesktopServerPage::buildSessionEdgeBar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("cmSessionEdgeBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 8, 8, 8);
    // A snapshot of the connected clients: it feeds the count and is what the disconnect button
    // will close. A rebuild on the next model change brings it up to date.
    QList<int> active;
    for (const auto& client : m_services.model.clients())
        if (isActive(*client))
            active.push_back(client->id);

    m_sessionsButton = new QPushButton(bar);
    m_sessionsButton->setIcon(
        QIcon(renderSvg(assetPath(cmIcon("expand")), QSize(32, 32), SvgColorFilter{QColor(kAccent)})));
    const QString text = QStringLiteral("Sitzungen (%1)").arg(active.size());
    m_sessionsButton->setText(m_sessionsButton->fontMetrics().elidedText(text, Qt::ElideRight, 180));
    m_sessionsButton->setToolTip(text);
    m_sessionsButton->setFocusPolicy(Qt::NoFocus);
    const QPointer<DesktopServerPage> self(this);
    connect(m_sessionsButton, &QPushButton::clicked, this, [self] {
        if (self)
            self->setSessionCollapsed(false);
    });
    row->addWidget(m_sessionsButton, 1);

    m_disconnectButton = new QPushButton(QStringLiteral("Trennen"), bar);
    m_disconnectButton->setIcon(QIcon(assetPath(cmIcon("link_off"))));
    m_disconnectButton->setToolTip(QStringLiteral("Alle aktiven Verbindungen trennen"));
    m_disconnectButton->setStyleSheet(QStringLiteral("QPushButton { background: #B42332; color: white; "
                                                     "border-radius: 4px; padding: 4px 10px; }"
                                                     "QPushButton:disabled { background: #9E9E9E; }"));
    m_disconnectButton->setFocusPolicy(Qt::NoFocus);
    m_disconnectButton->setEnabled(!active.isEmpty());
    CmPageServices* services = &m_services;
    connect(m_disconnectButton, &QPushButton::clicked, this, [services, active] {
        if (active.isEmpty())
            return;
        // One click check covers the whole list, using the first id; after it, a separate close is
        // started for each connection.
        checkClickTime(*services, active.front(), [services, active] {
            for (int id : active)
                runDetached(services->core.cmCloseConnection(id),
                            QStringLiteral("cmCloseConnection failed:"));
        });
    });
    row->addWidget(m_disconnectButton);
    return bar;
}

// Swaps the content before the window takes its new size, then brings the window to the front. If
// the page is already expanded, the rebuild does nothing but the window still comes forward, which
// updateSessionPlacement relies on for a new session.
void DesktopServerPage::setSessionCollapsed(bool collapsed)
{
    m_collapsed = collapsed;
    rebuild();
    NativeWindowManager& window = m_services.nativeWindow;
    window.setAlignment(collapsed ? kCollapsedSize : kExpandedSize, WindowAlignment::bottomRight);
    // With "hide_cm" the window stays back until the model brings it forward (a voice call).
    if (m_services.model.hideCm() && window.opacity() == 0.0)
        return;
    window.restore();
    window.show();
    window.focus();
}

// Decides when the window opens up and when it shrinks to the bar. A waiting client forces it
// open; a session not seen before opens it and starts the collapse delay. For example, client 7
// opens it once, later changes with only client 7 do nothing, and client 9 opens it again and
// restarts the delay.
void DesktopServerPage::updateSessionPlacement()
{
    std::vector<std::shared_ptr<Client>> active;
    for (const auto& client : m_services.model.clients())
        if (isActive(*client))
            active.push_back(client);
    if (std::any_of(active.begin(), active.end(), [](const auto& client) { return !client->authorized; })) {
        // The window must not shrink while a request waits for an answer. Returning before the ids
        // are noted keeps the waiting client new, so the delay starts once it is authorised.
        if (m_collapseTimer) {
            m_services.clock.cancel(*m_collapseTimer);
            m_collapseTimer.reset();
        }
        if (m_collapsed)
            setSessionCollapsed(false);
        return;
    }
    QSet<int> activeIds;
    for (const auto& client : active)
        activeIds.insert(client->id);
    // Ids of ended sessions are forgotten, so one that comes back counts as new again.
    m_placedSessionIds.intersect(activeIds);
    QList<int> fresh;
    for (const auto& client : active)
        if (!m_placedSessionIds.contains(client->id))
            fresh.push_back(client->id);
    if (fresh.isEmpty())
        return;
    for (int id : fresh)
        m_placedSessionIds.insert(id);
    setSessionCollapsed(false);
    // The old timer goes before the new one is stored, so at most one collapse is pending and it
    // counts from the latest session.
    if (m_collapseTimer)
        m_services.clock.cancel(*m_collapseTimer);
    const QPointer<DesktopServerPage> self(this);
    m_collapseTimer = m_services.clock.schedule(std::chrono::milliseconds(kCollapseDelayMs), [self] {
        if (!self)
            return;
        // The timer has fired, so its handle is dropped; otherwise a later call would cancel one
        // that is already used up.
        self->m_collapseTimer.reset();
        // Much can change during the delay, so the clients are looked at afresh. The window
        // shrinks only if at least one is still connected and none of those waits for
        // authorisation.
        const auto& clients = self->m_services.model.clients();
        bool any = false;
        bool allAuthorized = true;
        for (const auto& client : clients) {
            if (!isActive(*client))
                continue;
            any = true;
            allAuthorized = allAuthorized && client->authorized;
        }
        if (any && allAuthorized)
            self->setSessionCollapsed(true);
    });
}
