/*
 * Runs one port-forward tab: a state object owns the session with the peer and the list of rules,
 * and a widget draws that list and passes clicks on. An added or removed rule is sent to the core
 * first, then the peer's stored record is read again, and the change of the observable list
 * rebuilds the rows, so the table follows the record and not the input fields. The state is shared
 * because a pending add or remove may outlive the widget. For that reason the widget ends its
 * subscription and closes the session itself when it is destroyed.
 */
#include "desktop/pages/port_forward_page.h"

#include "common/app_assets.h"
#include "common/frame_core_calls.h"
#include "common/lifetime_guard.h"
#include "common/object_registry.h"
#include "common/svg_color.h"
#include "common/theme_data.h"
#include "core/platform_ffi.h"
#include "generated_bridge/tavrix_impl.h"
#include "models/desktop_tab_controller.h"
#include "models/ffi.h"
#include "utils/detached_task.h"
#include "utils/instance_core.h"
#include "utils/window_context.h"
#include "widgets/overlay_dialog_manager.h"
#include "widgets/window_session_ui.h"

#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <stdexcept>

namespace {

using Json = nlohmann::ordered_json;

constexpr int kBannerHeight = 45;
// The header, the add row and the rule rows use these two widths and equal stretches for the other
// columns, which keeps the columns in line; change them for all rows together.
constexpr int kActionColumnWidth = 80;
constexpr int kGapColumnWidth = 40;
constexpr QRgb kBannerColor = 0xFF4CAF50;
constexpr QRgb kBannerTipColor = 0xFFE0E0E0;

QString translated(WindowContext& window, const char* key)
{
    return window.core().calls().translate(QString::fromLatin1(key));
}

QIcon assetIcon(const char* name, const QColor& color)
{
    return QIcon(renderSvg(assetPath(QStringLiteral("assets/icons/%1.svg").arg(QLatin1String(name))),
                           QSize(20, 20), SvgColorFilter{color}));
}

// Plain text format makes a host name from the peer's record appear literally, even if it contains
// markup. A point size of 0 keeps the label's default font.
QLabel* cell(const QString& text, int pointSize = 0)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    if (pointSize > 0) {
        QFont font = label->font();
        font.setPointSize(pointSize);
        label->setFont(font);
    }
    return label;
}

// The arrow of the gap column.
QLabel* arrowCell(const ThemeData& theme)
{
    auto* arrow = new QLabel;
    arrow->setPixmap(renderSvg(assetPath(QStringLiteral("assets/icons/arrow_forward.svg")), QSize(20, 20),
                               SvgColorFilter{theme.textColor()}));
    arrow->setFixedWidth(kGapColumnWidth);
    arrow->setAlignment(Qt::AlignCenter);
    return arrow;
}

// A frameless scroll view's content column, rows top to bottom.
QVBoxLayout* scrolledColumn(QScrollArea* scroll)
{
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    scroll->setWidget(content);
    return column;
}

// A failed core call has its own text form; other exceptions give their what() text, read as
// UTF-8.
QString errorText(const std::exception& error)
{
    if (const auto* core = dynamic_cast<const CoreCallError*>(&error))
        return core->toString();
    return QString::fromUtf8(error.what());
}

} // namespace

// Turns a list such as [8080, "localhost", 80] into local port 8080, host "localhost" and remote
// port 80. The kinds are checked before the values are read, so a port written as the text "80"
// throws here with the same exception type as a list that is too short. Elements after the third
// are not looked at.
PortForward PortForward::fromJson(const Json& rule)
{
    if (!rule.is_array() || rule.size() < 3 || !rule[0].is_number_integer() || !rule[1].is_string() ||
        !rule[2].is_number_integer())
        throw std::invalid_argument("a port-forward rule is not [integer, text, integer]");
    // Reads the number as 64 bits first, so that 3000000000 is refused with an exception and not
    // narrowed to some other int.
    const auto port = [](const Json& value) {
        const auto number = value.get<int64_t>();
        if (number < INT32_MIN || number > INT32_MAX)
            throw std::invalid_argument("a port-forward port is out of range");
        return static_cast<int>(number);
    };
    return {port(rule[0]), QString::fromStdString(rule[1].get<std::string>()), port(rule[2])};
}

std::vector<PortForward> portForwardsOfRecord(const QString& record)
{
    // With exceptions turned off, unreadable text gives a discarded value, which is not an object,
    // so bad JSON and a wrong top-level kind end in the same exception.
    const Json json = Json::parse(record.toStdString(), nullptr, false);
    if (!json.is_object())
        throw std::invalid_argument("the peer record is not a JSON object");
    const auto list = json.find("port_forwards");
    if (list == json.end() || !list->is_array())
        throw std::invalid_argument("the peer record has no \"port_forwards\" list");
    std::vector<PortForward> rules;
    // One bad rule makes the whole read throw. The caller gets either the complete list in the
    // record's order or nothing, never a part of it.
    for (const Json& rule : *list)
        rules.push_back(PortForward::fromJson(rule));
    return rules;
}

// The alternatives go by number of digits, and the five-digit ones stop at 65535: "65535" matches
// 6553[0-5] and is kept, while "65536" and "080" match none and give an empty result. The \A and
// \z anchors make the whole text count, not a part of it.
QString filterPortText(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(\A(?:[0-9]|[1-9]\d|[1-9]\d{2}|[1-9]\d{3}|[1-5]\d{4}|6[0-4]\d{3}|65[0-4]\d{2}|655[0-2]\d|6553[0-5])\z)"));
    return pattern.match(text).hasMatch() ? text : QString();
}

PortForwardPageState::PortForwardPageState(WindowContext& window, PortForwardPageArgs args)
    : m_window(window), m_args(std::move(args))
{
}

PortForwardPageState::~PortForwardPageState()
{
    dispose();
}

// Must run before the other methods have any effect, since they do nothing while there is no
// session. The new session takes over the environment of the window's registered FFI if there is
// one, else a default environment.
void PortForwardPageState::start()
{
    ObjectRegistry& objects = m_window.objects();
    const FFI* global = objects.tryFind<FFI>();
    m_ffi = FFI::create(global ? global->environment() : SessionEnvironment{});
    SessionStartOptions options;
    options.password = m_args.password.value_or(QString());
    options.isSharedPassword = m_args.isSharedPassword.value_or(false);
    options.forceRelay = m_args.forceRelay.value_or(false);
    options.connToken = m_args.connToken;
    options.isPortForward = true;
    options.isRdp = m_args.isRDP;
    m_ffi->start(m_args.id, options);
    // Registered only after the start has succeeded, so a refused session leaves no entry behind.
    // The member is already set by then, which lets the destructor's dispose() close the refused
    // session too.
    objects.put(m_ffi, registryTag(m_args.id));
    qDebug().noquote() << "Port forward page init success with id " + m_args.id;
}

QCoro::Task<> PortForwardPageState::refreshTunnelConfig()
{
    if (m_args.isRDP || !m_ffi)
        co_return;
    TavrixImpl& core = m_ffi->environment().platformFfi->ffiBind();
    try {
        // The record is parsed completely before the list is set, so an exception leaves the shown
        // rules untouched. Observers are reached through this set, which makes it the one place
        // where the rows change.
        rules.set(portForwardsOfRecord(core.mainGetPeerSync(m_args.id)));
    } catch (const std::exception& error) {
        qWarning().noquote() << "Failed to read the port-forward rules:" << errorText(error);
    }
    co_return;
}

// Does not touch the shown list; the caller reads the record again after a true result. The texts
// "8080", "" and "80" send local port 8080, host "localhost" and remote port 80. An empty port
// field does not parse and gives false.
QCoro::Task<bool> PortForwardPageState::addRule(QString localPort, QString remoteHost, QString remotePort)
{
    bool localOk = false;
    bool remoteOk = false;
    const int local = localPort.toInt(&localOk);
    const int remote = remotePort.toInt(&remoteOk);
    if (!localOk || !remoteOk || !m_ffi)
        co_return false;
    // An empty host stands for "localhost", the placeholder of the field, but a host of blanks
    // only is refused. Blanks around a real host are cut off before sending.
    const QString host = remoteHost.trimmed();
    if (!remoteHost.isEmpty() && host.isEmpty())
        co_return false;
    // The local shared pointer keeps the session object alive until the awaited call has ended,
    // whatever becomes of this state meanwhile.
    const std::shared_ptr<FFI> ffi = m_ffi;
    const QUuid session = ffi->sessionId();
    const QString sentHost = host.isEmpty() ? QStringLiteral("localhost") : host;
    auto added =
        ffi->environment().platformFfi->ffiBind().sessionAddPortForward(session, local, sentHost, remote);
    co_await std::move(added);
    co_return true;
}

// The local port alone names the rule to the core. As with adding, the shown list changes only
// when the caller reads the record again.
QCoro::Task<> PortForwardPageState::removeRule(int localPort)
{
    if (!m_ffi)
        co_return;
    const std::shared_ptr<FFI> ffi = m_ffi;
    const QUuid session = ffi->sessionId();
    auto removed = ffi->environment().platformFfi->ffiBind().sessionRemovePortForward(session, localPort);
    co_await std::move(removed);
}

void PortForwardPageState::newRdp()
{
    if (m_ffi)
        runDetached(m_ffi->environment().platformFfi->ffiBind().sessionNewRdp(m_ffi->sessionId()),
                    QStringLiteral("sessionNewRdp failed:"));
}

// Called by the page's destructor and again by the state's own; the flag makes the second call do
// nothing.
void PortForwardPageState::dispose()
{
    if (m_disposed || !m_ffi)
        return;
    m_disposed = true;
    // The bundle keeps itself until its close ends.
    runDetached([](std::shared_ptr<FFI> ffi) -> QCoro::Task<> { co_await ffi->close(); }(m_ffi),
                QStringLiteral("Failed to close the port-forward session:"));
    if (OverlayDialogManager* dialogs = sessionDialogManager(*m_ffi))
        dialogs->dismissAll();
    ObjectRegistry& objects = m_window.objects();
    // The entry is removed only if it still holds this session. If another session has been
    // registered for the same peer since, its entry stays.
    if (objects.findShared<FFI>(registryTag(m_args.id)) == m_ffi)
        objects.remove<FFI>(registryTag(m_args.id));
}

PortForwardPage::PortForwardPage(WindowContext& window, PortForwardPageArgs args, bool dark, QWidget* parent)
    : QWidget(parent), m_state(std::make_shared<PortForwardPageState>(window, std::move(args))), m_dark(dark)
{
    setObjectName(m_state->args().id);
    // Comes before any widget is built: if the core refuses the session, the exception leaves the
    // constructor, and destroying the state member cleans up.
    m_state->start();

    const ThemeData theme = dark ? ThemeData::dark() : ThemeData::light();
    setAutoFillBackground(true);
    QPalette colors = palette();
    colors.setColor(QPalette::Window, theme.scaffoldBackground);
    setPalette(colors);
    auto* margin = new QVBoxLayout(this);
    margin->setContentsMargins(20, 20, 20, 20);
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    margin->addLayout(column);
    column->addWidget(buildPrompt());
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("portForwardTable"));
    box->setStyleSheet(QStringLiteral("#portForwardTable { border: 1px solid %1; }")
                           .arg(theme.dialogBorder.name(QColor::HexArgb)));
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(1, 1, 1, 1);
    boxLayout->addWidget(m_state->args().isRDP ? buildRdp() : buildTunnel());
    column->addWidget(box, 1);

    // Subscribed only now because the callback uses the banner and the row layout, which the build
    // methods above create. It holds a bare pointer to the page, so the subscription must end
    // before the page does.
    PortForwardPage* self = this;
    m_rulesSubscription = m_state->rules.subscribe([self](const std::vector<PortForward>&) {
        self->m_banner->setVisible(self->m_state->args().isRDP || !self->m_state->rules.value().empty());
        self->rebuildRows();
    });
    // In RDP mode the banner shows from the start. In tunnel mode it stays hidden until the list
    // has a rule, and the read started below comes after the subscription so that its result
    // reaches the rows.
    m_banner->setVisible(m_state->args().isRDP);
    reload();
}

PortForwardPage::~PortForwardPage()
{
    // The state can live on in a running add or remove, whose later refresh would otherwise call
    // into a destroyed page. The explicit dispose() is needed for the same reason: the state's
    // destructor may come much later.
    m_rulesSubscription = Subscription();
    m_state->dispose();
}

void PortForwardPage::reload()
{
    runDetached(m_state->refreshTunnelConfig(), QStringLiteral("Failed to read the port-forward rules:"));
}

void PortForwardPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Showing the page again later does not repeat the title change from here; only the first show
    // schedules it.
    if (m_shown)
        return;
    m_shown = true;
    // After the first frame: the window takes this peer's title.
    const QPointer<PortForwardPage> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->m_state->args().tabController && self->m_state->args().tabController->onSelected)
            self->m_state->args().tabController->onSelected(self->m_state->args().id);
    });
}

QWidget* PortForwardPage::buildPrompt()
{
    WindowContext& window = m_state->window();
    m_banner = new QFrame;
    m_banner->setObjectName(QStringLiteral("portForwardPrompt"));
    m_banner->setFixedHeight(kBannerHeight);
    m_banner->setStyleSheet(QStringLiteral("#portForwardPrompt { background: %1; }")
                                .arg(QColor(kBannerColor).name(QColor::HexArgb)));
    auto* lines = new QVBoxLayout(m_banner);
    lines->setContentsMargins(0, 2, 0, 2);
    lines->setSpacing(0);
    QLabel* listening = cell(translated(window, "Listening ..."));
    listening->setStyleSheet(QStringLiteral("color: white;"));
    QLabel* tip = cell(translated(window, "not_close_tcp_tip"), 8);
    tip->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(kBannerTipColor).name()));
    for (QLabel* line : {listening, tip}) {
        line->setAlignment(Qt::AlignCenter);
        lines->addWidget(line);
    }
    return m_banner;
}

QWidget* PortForwardPage::headerRow(bool withAction)
{
    WindowContext& window = m_state->window();
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("portForwardHeader"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(cell(translated(window, "Local Port")), 1);
    layout->addSpacing(kGapColumnWidth);
    layout->addWidget(cell(translated(window, "Remote Host")), 1);
    layout->addWidget(cell(translated(window, "Remote Port")), 1);
    if (withAction) {
        QLabel* action = cell(translated(window, "Action"));
        action->setFixedWidth(kActionColumnWidth);
        layout->addWidget(action);
    }
    return row;
}

// The handler listens to textEdited, which Qt sends for user edits only, so its own setText() does
// not call it again. With "6553" in the field, typing another 6 gives "65536", and the field
// becomes empty.
QLineEdit* PortForwardPage::buildTunnelInputCell(const QString& hint, bool port)
{
    auto* field = new QLineEdit;
    field->setPlaceholderText(hint);
    field->setTextMargins(6, 2, 6, 2);
    if (port) {
        // A filter, not a validator: an edit that breaks the whole number empties the field.
        connect(field, &QLineEdit::textEdited, field, [field](const QString& text) {
            const QString kept = filterPortText(text);
            if (kept != text)
                field->setText(kept);
        });
    }
    return field;
}

QWidget* PortForwardPage::buildTunnelAddRow()
{
    WindowContext& window = m_state->window();
    const ThemeData theme = m_dark ? ThemeData::dark() : ThemeData::light();
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("portForwardAddRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 4, 8, 4);
    m_localPort = buildTunnelInputCell(QString(), true);
    m_remoteHost = buildTunnelInputCell(QStringLiteral("localhost"), false);
    m_remotePort = buildTunnelInputCell(QString(), true);
    QLabel* arrow = arrowCell(theme);
    auto* addButton = new QPushButton(translated(window, "Add"));
    addButton->setObjectName(QStringLiteral("portForwardAdd"));
    addButton->setFixedWidth(kActionColumnWidth);
    connect(addButton, &QPushButton::clicked, this, [this] { add(); });
    layout->addWidget(m_localPort, 1);
    layout->addWidget(arrow);
    layout->addWidget(m_remoteHost, 1);
    layout->addWidget(m_remotePort, 1);
    layout->addWidget(addButton);
    return row;
}

QWidget* PortForwardPage::buildTunnelDataRow(const PortForward& rule, int index)
{
    const ThemeData theme = m_dark ? ThemeData::dark() : ThemeData::light();
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("portForwardRule"));
    row->setAutoFillBackground(true);
    QPalette colors = row->palette();
    const QColor even = m_dark ? QColor(0xFF2C2C2C) : QColor(0xFFF5F5F5);
    const QColor odd = m_dark ? QColor(0xFF242424) : QColor(0xFFFFFFFF);
    // Colours go by position and not by rule: once the first row is removed, the former second row
    // gets index 0 and the even colour.
    colors.setColor(QPalette::Window, index % 2 == 0 ? even : odd);
    row->setPalette(colors);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->addWidget(cell(QString::number(rule.localPort), 14), 1);
    layout->addSpacing(kGapColumnWidth);
    layout->addWidget(cell(rule.remoteHost, 14), 1);
    layout->addWidget(cell(QString::number(rule.remotePort), 14), 1);
    auto* remove = new QToolButton;
    remove->setObjectName(QStringLiteral("portForwardRemove"));
    remove->setIcon(assetIcon("close", theme.textColor()));
    remove->setAutoRaise(true);
    auto* holder = new QWidget;
    holder->setFixedWidth(kActionColumnWidth);
    auto* holderLayout = new QHBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->addWidget(remove, 0, Qt::AlignLeft);
    layout->addWidget(holder);
    // Copied out of the rule, since the reference points into the list that the next refresh
    // replaces.
    const int localPort = rule.localPort;
    const std::weak_ptr<PortForwardPageState> weak = m_state;
    connect(remove, &QToolButton::clicked, this, [weak, localPort] {
        const auto state = weak.lock();
        if (!state)
            return;
        // The coroutine takes the state as a parameter, which holds it through both awaits even if
        // the page closes. The lambda captures nothing because captures would belong to the
        // temporary closure, not to the coroutine. The read waits for the removal to end; if that
        // throws, the list is not read again and the row stays.
        runDetached(
            [](std::shared_ptr<PortForwardPageState> state, int localPort) -> QCoro::Task<> {
                co_await state->removeRule(localPort);
                co_await state->refreshTunnelConfig();
            }(state, localPort),
            QStringLiteral("Failed to remove the port-forward rule:"));
    });
    return row;
}

QWidget* PortForwardPage::buildTunnel()
{
    auto* scroll = new QScrollArea;
    QVBoxLayout* column = scrolledColumn(scroll);
    column->addWidget(headerRow(true));
    column->addWidget(buildTunnelAddRow());
    // Rule rows get a layout of their own, so a rebuild can empty it without touching the header
    // or the add row. The stretch after it keeps few rows at the top.
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(0);
    column->addLayout(m_rows);
    column->addStretch(1);
    return scroll;
}

QWidget* PortForwardPage::buildRdp()
{
    WindowContext& window = m_state->window();
    const ThemeData theme = m_dark ? ThemeData::dark() : ThemeData::light();
    auto* scroll = new QScrollArea;
    QVBoxLayout* column = scrolledColumn(scroll);
    column->addWidget(headerRow(false));
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("portForwardRdpRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 4, 8, 4);
    auto* newRdp = new QPushButton(translated(window, "New RDP"));
    newRdp->setObjectName(QStringLiteral("portForwardNewRdp"));
    const std::weak_ptr<PortForwardPageState> weak = m_state;
    connect(newRdp, &QPushButton::clicked, this, [weak] {
        if (const auto state = weak.lock())
            state->newRdp();
    });
    QLabel* arrow = arrowCell(theme);
    layout->addWidget(newRdp, 1);
    layout->addWidget(arrow);
    layout->addWidget(cell(QStringLiteral("localhost"), 14), 1);
    layout->addWidget(cell(QStringLiteral("RDP"), 14), 1);
    column->addWidget(row);
    column->addStretch(1);
    return scroll;
}

void PortForwardPage::rebuildRows()
{
    // Only the tunnel table makes this layout; in RDP mode there are no rule rows to rebuild.
    if (!m_rows)
        return;
    // takeAt() hands over the layout item, but the item does not own its widget, so both are
    // deleted. Without deleting the widget, the old row would remain a visible child of the table.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    int index = 0;
    for (const PortForward& rule : m_state->rules.value())
        m_rows->addWidget(buildTunnelDataRow(rule, index++));
}

void PortForwardPage::add()
{
    // Nothing here keeps the page alive: the state is locked for the length of the coroutine, and
    // the page is checked again after the await. The field texts are read at the click, so later
    // typing does not change what is sent.
    const std::weak_ptr<PortForwardPageState> weak = m_state;
    const QPointer<PortForwardPage> self(this);
    runDetached(
        [](std::weak_ptr<PortForwardPageState> weak, QPointer<PortForwardPage> self, QString local,
           QString host, QString remote) -> QCoro::Task<> {
            const auto state = weak.lock();
            if (!state || !co_await state->addRule(local, host, remote))
                co_return;
            // Reached only after a successful add. A refused port or host, or a failed call,
            // leaves the three texts in place for correction.
            if (self) {
                self->m_localPort->clear();
                self->m_remoteHost->clear();
                self->m_remotePort->clear();
            }
            co_await state->refreshTunnelConfig();
        }(weak, self, m_localPort->text(), m_remoteHost->text(), m_remotePort->text()),
        QStringLiteral("Failed to add the port-forward rule:"));
}
