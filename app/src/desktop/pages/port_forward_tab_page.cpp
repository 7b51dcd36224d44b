/*
 * Runs the window that holds the port-forward tabs. The state makes the tab controller, opens a
 * first tab if the start parameters name a peer, and answers calls from other windows, which can
 * add more tabs. It lives in the window's object registry, so a newly built page widget finds the
 * same state and tabs. Each tab holds a page with its own session, and removing the last tab
 * closes the window.
 */
#include "desktop/pages/port_forward_tab_page.h"

#include "common/app_assets.h"
#include "common/frame_core_calls.h"
#include "common/object_registry.h"
#include "common/secret_masking.h"
#include "common/svg_color.h"
#include "common/window_types.h"
#include "desktop/pages/port_forward_page.h"
#include "desktop/widgets/action_icon.h"
#include "desktop/widgets/add_button.h"
#include "desktop/widgets/desktop_tab.h"
#include "desktop/widgets/desktop_tab_label.h"
#include "desktop/widgets/desktop_tab_services.h"
#include "models/desktop_tab_controller.h"
#include "platform/multi_window_facility.h"
#include "platform/native_window_manager.h"
#include "utils/detached_task.h"
#include "utils/instance_core.h"
#include "utils/tavrix_multi_window_manager.h"
#include "utils/window_context.h"

#include <QDebug>
#include <QIcon>
#include <QVBoxLayout>

#include <stdexcept>

namespace {

using Json = nlohmann::ordered_json;

constexpr QRgb kSelectedBorderColor = 0xFF0071FF;

QIcon forwardIcon(const char* name)
{
    return QIcon(
        renderSvg(assetPath(QStringLiteral("assets/icons/%1.svg").arg(QLatin1String(name))), QSize(36, 36)));
}

// A value of the wrong kind counts as missing: an "id" of 123 gives no value, just like no "id" at
// all. Callers that need the field must check for that themselves.
std::optional<QString> textField(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

std::optional<bool> boolField(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_boolean())
        return std::nullopt;
    return it->get<bool>();
}

// Without this flag there is no default mode; "isRDP": "true" is text, not a boolean, and throws
// like a missing field.
bool requiredRdpFlag(const Json& object, const char* where)
{
    const auto isRDP = boolField(object, "isRDP");
    if (!isRDP)
        throw std::invalid_argument(std::string(where) + " needs the boolean \"isRDP\"");
    return *isRDP;
}

} // namespace

PortForwardTabPageState::PortForwardTabPageState(WindowContext& window, DesktopTabServices& tabs,
                                                 const Json& params, bool dark)
    : m_window(window), m_tabs(tabs), m_dark(dark)
{
    // Checked before the controller is made or registered, so bad parameters throw without leaving
    // anything in the registry.
    const bool isRDP = requiredRdpFlag(params, "The port-forward window's start");
    m_controller = std::make_shared<DesktopTabController>(DesktopTabType::portForward, tabs.clock);
    window.objects().put(m_controller, {}, true);
    const auto windowId = params.find("windowId");
    m_windowId =
        windowId != params.end() && windowId->is_number_integer() ? windowId->get<int>() : window.windowId();
    // Both callbacks are set before the first tab is added, so that changes caused by that tab
    // already reach them.
    m_controller->onSelected = [this](const QString& peerId) { onSelected(peerId); };
    m_controller->onRemoved = [this](int, const QString&) { onRemoveId(); };
    if (textField(params, "id"))
        addTab(params, isRDP);

    // The handler is stored with the window and may be called after this state is gone; it then
    // answers with an empty value.
    const QPointer<PortForwardTabPageState> self(this);
    window.setMethodHandler(
        [self](QString method, WindowCallValue argument, int from) -> QCoro::Task<WindowCallValue> {
            if (!self)
                co_return WindowCallValue{};
            co_return co_await self->handleCall(std::move(method), std::move(argument), from);
        });
}

// The parameters and the dark flag count only when the state is first made. Later calls return the
// existing state and ignore them.
PortForwardTabPageState& PortForwardTabPageState::of(WindowContext& window, DesktopTabServices& tabs,
                                                     const Json& params, bool dark)
{
    ObjectRegistry& objects = window.objects();
    if (auto* state = objects.tryFind<PortForwardTabPageState>())
        return *state;
    return objects.put(std::make_shared<PortForwardTabPageState>(window, tabs, params, dark), {}, true);
}

// Building the page starts its session, so a refusal throws before the controller has heard of the
// tab and no empty tab appears. The key and label are copied from the arguments before these are
// moved into the page.
void PortForwardTabPageState::addTab(const Json& params, bool isRDP)
{
    PortForwardPageArgs args;
    args.id = textField(params, "id").value_or(QString());
    args.password = textField(params, "password");
    args.tabController = m_controller.get();
    args.isRDP = isRDP;
    args.forceRelay = boolField(params, "forceRelay");
    args.isSharedPassword = boolField(params, "isSharedPassword");
    args.connToken = textField(params, "connToken");

    TabInfo tab;
    tab.key = args.id;
    tab.label = args.id;
    tab.selectedIcon = forwardIcon("forward_sharp");
    tab.unselectedIcon = forwardIcon("forward_outlined");
    tab.closable = true;
    try {
        tab.page = TabPage(new PortForwardPage(m_window, std::move(args), m_dark));
    } catch (const std::exception& error) {
        // The core refused the session: the failure shows nowhere else.
        qWarning().noquote() << "Failed to start the port-forward session with" << tab.key + ":"
                             << error.what();
        throw;
    }
    m_controller->add(std::move(tab));
}

PortForwardPage* PortForwardTabPageState::pageOf(const QString& key) const
{
    return qobject_cast<PortForwardPage*>(m_controller->pageOf(key));
}

void PortForwardTabPageState::onSelected(const QString& peerId)
{
    const QString label = tablabelGetter(m_window.core().calls(), peerId);
    m_window.windowManager().setTitle(getWindowNameWithId(label, WindowType::PortForward));
}

// Acts only once no tab is left, and asks the facility first because the window may already be
// gone by then.
void PortForwardTabPageState::onRemoveId()
{
    if (m_controller->length() == 0 && m_window.facility().hasWindow(m_windowId))
        m_window.facility().close(m_windowId);
}

// The arguments of "new_port_forward" can carry "password" and "connToken", so the text goes
// through maskSecrets before it becomes part of the line.
QString PortForwardTabPageState::callLogLine(const QString& method, const WindowCallValue& argument,
                                             int fromWindowId)
{
    return QStringLiteral("[Port Forward] call ") + method + QStringLiteral(" with args ") +
           maskSecrets(windowCallValueToString(argument)) + QStringLiteral(" from window ") +
           QString::number(fromWindowId);
}

// An unknown method is not an error: it is logged and answered with the same empty value as the
// known ones. An exception, also one from starting a session, goes to the caller.
QCoro::Task<WindowCallValue> PortForwardTabPageState::handleCall(QString method, WindowCallValue argument,
                                                                 int fromWindowId)
{
    qDebug().noquote() << callLogLine(method, argument, fromWindowId);
    if (method == QLatin1String("new_port_forward")) {
        const Json json = Json::parse(windowCallText(argument).toStdString(), nullptr, false);
        if (!json.is_object())
            throw std::invalid_argument("\"new_port_forward\" expects a JSON object");
        const auto id = textField(json, "id");
        if (!id)
            throw std::invalid_argument("\"new_port_forward\" needs the text \"id\"");
        const bool isRDP = requiredRdpFlag(json, "\"new_port_forward\"");
        // Comes after the checks, so a malformed call fails without raising the window. The call
        // is detached, and the tab does not wait for it.
        runDetached(m_window.tavrixWinManager().windowOnTop(m_windowId),
                    QStringLiteral("windowOnTop failed:"));
        // The peer id is the tab key, so a peer has at most one tab here. A second call for it
        // starts no session, even if its mode or password differs.
        if (m_controller->indexOf(*id) >= 0)
            qDebug().noquote() << "port forward " + *id + " exists";
        else
            addTab(json, isRDP);
    } else if (method == QLatin1String("onDestroy")) {
        m_controller->clear();
    } else if (method == QLatin1String("rebuild")) {
        m_window.reloadCurrentWindow();
        // Qt keeps the pages over a rebuild; their rules are read again as a new build would.
        for (const TabInfo& tab : m_controller->state().tabs) {
            if (PortForwardPage* page = pageOf(tab.key))
                page->reload();
        }
    }
    co_return WindowCallValue{};
}

// Empties the tab list without asking the user, then answers true.
QCoro::Task<std::optional<bool>> PortForwardTabPageState::handleWindowCloseButton()
{
    m_controller->clear();
    co_return true;
}

PortForwardTabPage::PortForwardTabPage(WindowContext& window, DesktopTabServices& tabs, const Json& params,
                                       bool dark, QWidget* parent)
    : QWidget(parent), m_state(PortForwardTabPageState::of(window, tabs, params, dark))
{
    setObjectName(QStringLiteral("portForwardTabPage"));
    PortForwardTabPageState* state = &m_state;
    DesktopTabOptions options;
    options.labelGetter = true;
    options.selectedBorderColor = QColor(kSelectedBorderColor);
    options.onWindowCloseButton = [state] { return state->handleWindowCloseButton(); };
    DesktopTabServices* services = &tabs;
    options.tail = [services]() -> QWidget* { return makeAddButton(*services); };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_tab = new DesktopTab(tabs, m_state.controller(), std::move(options), this);
    column->addWidget(m_tab);
    // Choosing another tab reads its rules again.
    auto shown = std::make_shared<QString>();
    connect(m_state.controller().get(), &DesktopTabController::stateChanged, this, [state, shown] {
        const auto& tabsState = state->controller()->state();
        // Without a valid selection, for instance after the last tab has gone, the remembered key
        // stays as it is.
        const int selected = tabsState.selected;
        if (selected < 0 || selected >= int(tabsState.tabs.size()))
            return;
        const QString key = tabsState.tabs[size_t(selected)].key;
        if (key == *shown)
            return;
        // The first key seen is only remembered, since a new page reads its rules in its
        // constructor. With tabs A and B: A is noted without a reload, choosing B reloads B, a
        // further change with B still selected does nothing, and going back to A reloads A.
        const bool first = shown->isEmpty();
        *shown = key;
        if (PortForwardPage* page = state->pageOf(key); page && !first)
            page->reload();
    });
}
