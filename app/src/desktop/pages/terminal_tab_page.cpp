/*
 * Runs a terminal window whose tabs may belong to several peers, and turns window calls, shortcuts
 * and the tab menu into tabs opened, restored or closed. A tab's key joins peer id and terminal
 * number, and the code splits it again to find the peer. Opening ends in addTab(), which does not
 * duplicate a key. Closing one tab asks the audit note hook, ends or keeps the remote terminal,
 * then removes the tab; closing all removes the tabs first and waits a limited time for the
 * clean-ups. Coroutines check a LifetimeGuard after a wait before using the page again.
 */
#include "desktop/pages/terminal_tab_page.h"

#include "common/app_assets.h"
#include "common/checked_int.h"
#include "common/completer.h"
#include "common/exception_text.h"
#include "common/frame_core_calls.h"
#include "common/lifetime_guard.h"
#include "common/object_registry.h"
#include "common/option_rules.h"
#include "common/svg_color.h"
#include "core/platform_ffi.h"
#include "desktop/pages/terminal_page.h"
#include "desktop/widgets/close_confirm_dialog.h"
#include "desktop/widgets/desktop_tab_label.h"
#include "desktop/widgets/desktop_tab_services.h"
#include "generated_bridge/tavrix_impl.h"
#include "models/desktop_tab_controller.h"
#include "models/ffi.h"
#include "models/terminal_connection_manager.h"
#include "models/terminal_model.h"
#include "platform/multi_window_facility.h"
#include "platform/native_window_manager.h"
#include "utils/deferred_runner.h"
#include "utils/detached_task.h"
#include "utils/instance_core.h"
#include "utils/tavrix_multi_window_manager.h"
#include "utils/window_context.h"
#include "utils/window_geometry.h"
#include "widgets/popup_menu.h"

#include <QApplication>
#include <QCheckBox>
#include <QDebug>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>

#include <algorithm>

namespace {

using Json = nlohmann::ordered_json;
constexpr auto kPersistentToggle = "terminal-persistent";
const QString kLog = QStringLiteral("[TerminalTabPage] ");

QIcon terminalIcon(const char* name)
{
    return QIcon(
        renderSvg(assetPath(QStringLiteral("assets/icons/%1.svg").arg(QLatin1String(name))), QSize(36, 36)));
}

// A missing key and a value of another type both give an empty string, so callers only test
// isEmpty() and no JSON type error is thrown.
QString textField(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Only a JSON true counts: the number 1 or the text "true" gives false.
bool trueField(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// A value such as 2.0 or "2" counts as absent, because only JSON integers are accepted.
std::optional<int> intField(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer())
        return std::nullopt;
    return intOfJson(*it);
}

// Keeps a missing value apart from an empty one, which textField() does not: an absent key gives
// nullopt, "" gives an empty string.
std::optional<QString> optionalText(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

TerminalTabPage::TerminalTabPage(TerminalWindowServices& services, const Json& params) : m_services(services)
{
    WindowContext& window = services.window;
    m_terminalShell = textField(params, "terminalShell");
    m_terminalAdmin = trueField(params, "terminalAdmin");
    m_windowId = intField(params, "windowId").value_or(window.windowId());

    m_controller = std::make_shared<DesktopTabController>(DesktopTabType::terminal, services.tabs.clock);
    window.objects().put(m_controller, {}, true);
    const QPointer<TerminalTabPage> self(this);
    m_controller->onSelected = [this](const QString& key) { onSelected(key); };
    m_controller->onRemoved = [this](int, const QString&) { onRemoveId(); };
    m_controller->onCloseWindowFromConnection = [self] {
        if (self)
            runDetached(self->_closeWindowFromConnection(),
                        kLog + QStringLiteral("Closing the window failed:"));
    };

    const QString peerId = textField(params, "id");
    if (!peerId.isEmpty()) {
        int terminalId = 0;
        if (const std::optional<int> given = intField(params, "terminalId")) {
            terminalId = *given;
            // Keeps the counter above every number handed in here, so the next new terminal gets a
            // free one. With the counter at 3, a given 7 moves it to 8, while a given 2 leaves it
            // at 3.
            m_nextTerminalId = std::max(m_nextTerminalId, terminalId + 1);
        } else {
            terminalId = m_nextTerminalId++;
        }
        addTab(nullptr, peerId, terminalId, &params);
    }

    // Installed on the application, so that shortcuts are seen before the focused terminal view
    // handles them; eventFilter() narrows this down to the page's own window.
    qApp->installEventFilter(this);
    window.setMethodHandler(
        [self](QString method, WindowCallValue argument, int) -> QCoro::Task<WindowCallValue> {
            // A window call that arrives after the page is gone is answered with an empty value.
            if (!self)
                co_return WindowCallValue{};
            co_return co_await self->handleCall(std::move(method), std::move(argument));
        });
}

TerminalTabPage::~TerminalTabPage()
{
    qApp->removeEventFilter(this);
}

// There is one page per window registry. The params are read only when the page is created; later
// calls return the existing page and ignore theirs.
TerminalTabPage& TerminalTabPage::of(TerminalWindowServices& services, const Json& params)
{
    ObjectRegistry& objects = services.window.objects();
    if (auto* page = objects.tryFind<TerminalTabPage>())
        return *page;
    return objects.put(std::make_shared<TerminalTabPage>(services, params), {}, true);
}

void TerminalTabPage::onFirstShown()
{
    if (m_shown)
        return;
    // The position is restored for the first show only, so a window the user has moved since is
    // not put back when it is shown again.
    m_shown = true;
    QTimer::singleShot(0, this, [this] {
        runDetached(m_services.window.geometry().restoreWindowPosition(WindowType::Terminal, m_windowId),
                    QStringLiteral("Failed to restore the window position:"));
    });
}

QString TerminalTabPage::tabKey(const QString& peerId, int terminalId)
{
    return peerId + QLatin1Char('_') + QString::number(terminalId);
}

// Splits at the last underscore, because a peer id may contain one itself: "my_pc_3" gives "my_pc"
// and 3. A key without an underscore, or with its only one at the start, has no peer id and is
// refused, as is a number part that is not an int, such as in "pc_x".
std::optional<TerminalTabPage::ParsedKey> TerminalTabPage::_parseTabKey(const QString& key)
{
    const qsizetype separator = key.lastIndexOf(QLatin1Char('_'));
    if (separator < 1) {
        qDebug().noquote() << kLog + QStringLiteral("Invalid tabKey format: ") + key;
        return std::nullopt;
    }
    bool ok = false;
    const int terminalId = key.mid(separator + 1).toInt(&ok, 10);
    if (!ok) {
        qDebug().noquote() << kLog + QStringLiteral("Invalid terminalId in tabKey: ") + key;
        return std::nullopt;
    }
    return ParsedKey{key.left(separator), terminalId};
}

TerminalPage* TerminalTabPage::pageOf(const QString& key) const
{
    return qobject_cast<TerminalPage*>(m_controller->pageOf(key));
}

// The connection arguments come from the tab `from` if there is one, else from `params`. Shell and
// admin are then overwritten with the window's own values, so all tabs made here share them.
void TerminalTabPage::addTab(const TerminalPage* from, const QString& peerId, int terminalId,
                             const Json* params)
{
    TerminalPageArgs args;
    TerminalConnectionManager::ConnectionArgs& connection = args.connection;
    if (from) {
        connection = from->args().connection;
    } else if (params) {
        connection.password = textField(*params, "password");
        connection.isSharedPassword = trueField(*params, "isSharedPassword");
        connection.forceRelay = trueField(*params, "forceRelay");
        connection.connToken = optionalText(*params, "connToken");
    }
    connection.peerId = peerId;
    connection.terminalShell = m_terminalShell;
    connection.terminalAdmin = m_terminalAdmin;
    args.terminalId = terminalId;
    args.tabKey = tabKey(peerId, terminalId);
    args.tabController = m_controller.get();
    // Tested before the page is made, since the constructor of TerminalPage already asks the
    // manager for the peer's session.
    if (m_controller->indexOf(args.tabKey) >= 0) {
        m_controller->jumpToByKey(args.tabKey); // an existing key is only selected
        return;
    }

    TabInfo tab;
    tab.key = args.tabKey;
    tab.label = tablabelGetter(m_services.window.core().calls(), peerId) + QStringLiteral(" #") +
                QString::number(terminalId);
    tab.selectedIcon = terminalIcon("terminal_sharp");
    tab.unselectedIcon = terminalIcon("terminal_outlined");
    tab.closable = true;
    const QPointer<TerminalTabPage> self(this);
    // A copy of its own, because `args` is moved into the page below while onClose stays with the
    // tab.
    const QString key = args.tabKey;
    tab.onClose = [self, key] {
        if (self)
            runDetached(self->_closeTab(key), kLog + QStringLiteral("Error closing tab ") + key + ": ");
    };
    auto* page = new TerminalPage(m_services, std::move(args));
    page->setObjectName(key);
    tab.page = TabPage(page);
    m_controller->add(std::move(tab));
}

void TerminalTabPage::onSelected(const QString& key)
{
    m_services.window.windowManager().setTitle(getWindowNameWithId(key, WindowType::Terminal));
}

// Closes the window after its last tab is removed. The close is queued, so the window is not torn
// down inside the controller's callback, and hasWindow() is asked at that time because
// _closeWindowFromConnection() may have closed it meanwhile.
void TerminalTabPage::onRemoveId()
{
    if (m_controller->length() > 0)
        return;
    MultiWindowFacility* facility = &m_services.window.facility();
    const int id = m_windowId;
    QTimer::singleShot(0, this, [facility, id] {
        if (facility->hasWindow(id))
            facility->close(id);
    });
}

int TerminalTabPage::peerTabCount(const QString& peerId) const
{
    int count = 0;
    for (const TabInfo& tab : m_controller->state().tabs) {
        const qsizetype separator = tab.key.lastIndexOf(QLatin1Char('_'));
        // The peer part is compared first, so _parseTabKey(), which logs bad keys, runs only for
        // tabs that match. With "a_1", "a_2" and "b_1" open, peer "a" counts 2.
        if (separator >= 1 && tab.key.left(separator) == peerId && _parseTabKey(tab.key))
            ++count;
    }
    return count;
}

// Unknown methods, and those with nothing to report, end in the empty value; active_session
// answers with a bool.
QCoro::Task<WindowCallValue> TerminalTabPage::handleCall(QString method, WindowCallValue argument)
{
    qDebug().noquote() << QStringLiteral("[Remote Terminal] event ") + method;
    if (method == QLatin1String("new_terminal")) {
        // Parsing is set not to throw: bad text gives a value that is no object, the peer id stays
        // empty and the call is refused below.
        const Json json = Json::parse(windowCallText(argument).toStdString(), nullptr, false);
        const QString peerId = json.is_object() ? textField(json, "id") : QString();
        if (peerId.isEmpty()) {
            qDebug().noquote() << kLog + QStringLiteral("new_terminal without a peer id");
            co_return WindowCallValue{};
        }
        runDetached(m_services.window.tavrixWinManager().windowOnTop(m_windowId),
                    QStringLiteral("windowOnTop failed:"));
        int terminalId = 0;
        if (const std::optional<int> given = intField(json, "terminalId")) {
            terminalId = *given;
            // As for a tab added here: the next new terminal does not land on this id.
            m_nextTerminalId = std::max(m_nextTerminalId, terminalId + 1);
        } else {
            terminalId = m_nextTerminalId++;
        }
        addTab(nullptr, peerId, terminalId, &json);
    } else if (method == QLatin1String("restore_terminal_sessions")) {
        // Detached, because the restore sleeps between tabs and the caller should not wait for it.
        runDetached(_restoreSessions(windowCallText(argument)), kLog + QStringLiteral("restore failed:"));
    } else if (method == QLatin1String("onDestroy")) {
        // Awaited, so the caller gets its answer only after the clean-ups have ended or the time
        // limit has passed.
        co_await _closeAllTabs();
    } else if (method == QLatin1String("rebuild")) {
        m_services.window.reloadCurrentWindow();
    } else if (method == QLatin1String("active_session")) {
        const DesktopTabState& state = m_controller->state();
        const QString peerId = windowCallText(argument);
        // Only the selected tab is looked at: a peer whose tab is open but in the background gets
        // false, and the window is not raised.
        if (state.selected >= 0 && state.selected < m_controller->length()) {
            const QString& key = state.tabs[std::size_t(state.selected)].key;
            const qsizetype separator = key.lastIndexOf(QLatin1Char('_'));
            if (separator >= 1 && key.left(separator) == peerId) {
                runDetached(m_services.window.tavrixWinManager().windowOnTop(m_windowId),
                            QStringLiteral("windowOnTop failed:"));
                co_return true;
            }
        }
        co_return false;
    }
    co_return WindowCallValue{};
}

bool TerminalTabPage::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sees events of the whole application. The cast below relies on isWidgetType(),
    // and the window comparison keeps key presses in other windows from acting on these tabs.
    if (event->type() != QEvent::KeyPress || !m_watched || !watched->isWidgetType())
        return false;
    if (static_cast<QWidget*>(watched)->window() != m_watched->window())
        return false;
    return _handleKeyEvent(*static_cast<QKeyEvent*>(event));
}

// Returns true when the key is used up; eventFilter() passes that on and the terminal does not get
// the press. Auto-repeat is not acted on, so holding Ctrl+Shift+T opens one terminal and not a
// series.
bool TerminalTabPage::_handleKeyEvent(const QKeyEvent& event)
{
    if (event.type() != QEvent::KeyPress || event.isAutoRepeat())
        return false;
    const Qt::KeyboardModifiers mods = event.modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;
    const bool alt = mods & Qt::AltModifier;
    const int key = event.key();
    const int selected = m_controller->state().selected;
    const int count = m_controller->length();
    if (ctrl && shift && key == Qt::Key_T) {
        _addNewTerminalForCurrentPeer();
        return true;
    }
    if (ctrl && shift && key == Qt::Key_W) {
        // The shortcut does not close the last tab: with fewer than two, the press goes on to the
        // terminal.
        if (count < 2 || selected < 0 || selected >= count)
            return false;
        const QString tab = m_controller->state().tabs[std::size_t(selected)].key;
        runDetached(_closeTab(tab), kLog + QStringLiteral("Error closing tab ") + tab + ": ");
        return true;
    }
    // At the first tab nothing moves, but the press is still used up so that the terminal does not
    // react to it; Alt+Right does the same at the last tab.
    if (alt && key == Qt::Key_Left) {
        if (selected > 0)
            m_controller->jumpTo(selected - 1);
        return true;
    }
    if (alt && key == Qt::Key_Right) {
        if (selected < count - 1)
            m_controller->jumpTo(selected + 1);
        return true;
    }
    // Ctrl+1 to Ctrl+9 select index 0 to 8, without the keypad's digits. With three tabs open,
    // Ctrl+4 means index 3, which does not exist, so that press goes on to the terminal.
    if (ctrl && key >= Qt::Key_1 && key <= Qt::Key_9 && !(mods & Qt::KeypadModifier)) {
        const int index = key - Qt::Key_1;
        if (index >= count)
            return false;
        m_controller->jumpTo(index);
        return true;
    }
    return false;
}

// Needs an open tab of the same peer, since its page supplies the connection arguments, the
// password among them. Without such a tab nothing is opened.
void TerminalTabPage::_addNewTerminal(const QString& peerId, std::optional<int> terminalId)
{
    const TerminalPage* found = nullptr;
    for (const TabInfo& tab : m_controller->state().tabs) {
        const qsizetype separator = tab.key.lastIndexOf(QLatin1Char('_'));
        if (separator >= 1 && tab.key.left(separator) == peerId) {
            found = qobject_cast<const TerminalPage*>(tab.page.widget());
            break;
        }
    }
    if (!found)
        return;
    int id = 0;
    if (terminalId) {
        id = *terminalId;
        if (id >= m_nextTerminalId)
            m_nextTerminalId = id + 1;
    } else {
        id = m_nextTerminalId++;
    }
    addTab(found, peerId, id, nullptr);
}

void TerminalTabPage::_addNewTerminalForCurrentPeer()
{
    const int selected = m_controller->state().selected;
    if (selected < 0 || selected >= m_controller->length())
        return;
    if (const auto parsed = _parseTabKey(m_controller->state().tabs[std::size_t(selected)].key))
        _addNewTerminal(parsed->peerId);
}

// Reopens tabs for the listed terminal numbers that are not open yet. Entries that are not
// integers are skipped. With terminal 1 open and the list [3, 1, 3], the sorted ids are 1, 3, 3: 1
// is skipped as open, 3 gets a tab, and the second 3 is skipped because the first was added to
// `open`.
QCoro::Task<> TerminalTabPage::_restoreSessions(QString text)
{
    const Json json = Json::parse(text.toStdString(), nullptr, false);
    if (!json.is_object()) {
        qDebug().noquote() << QStringLiteral("Error parsing JSON arguments in _restoreSessions: ") +
                                  (json.is_discarded() ? QStringLiteral("not JSON")
                                                       : QStringLiteral("not an object"));
        co_return;
    }
    std::vector<int> ids;
    if (const auto list = json.find("persistent_sessions"); list != json.end() && list->is_array())
        for (const Json& entry : *list)
            if (entry.is_number_integer())
                if (const std::optional<int> id = intOfJson(entry))
                    ids.push_back(*id);
    std::sort(ids.begin(), ids.end());
    QString peerId = textField(json, "peer_id");
    // Without a peer id in the message, the selected tab's peer is meant.
    if (peerId.isEmpty()) {
        const int selected = m_controller->state().selected;
        if (selected < 0 || selected >= m_controller->length()) {
            qDebug().noquote() << kLog + QStringLiteral("Skip restore: no selected tab");
            co_return;
        }
        const auto parsed = _parseTabKey(m_controller->state().tabs[std::size_t(selected)].key);
        if (!parsed)
            co_return;
        peerId = parsed->peerId;
    }
    QSet<int> open;
    for (const TabInfo& tab : m_controller->state().tabs)
        if (const auto parsed = _parseTabKey(tab.key); parsed && parsed->peerId == peerId)
            open.insert(parsed->terminalId);
    // At least one tab of the peer must be open, because _addNewTerminal() copies the connection
    // arguments from it.
    if (open.isEmpty()) {
        qDebug().noquote() << kLog + QStringLiteral("Skip restore: no seed tab for peer ") + peerId;
        co_return;
    }
    LifetimeGuard guard(this);
    bool first = true;
    for (const int id : ids) {
        if (open.contains(id))
            continue;
        // The pause comes before the second and later tabs, so restoring three takes two
        // intervals. A number opened in another way during a pause does no harm: addTab() then
        // only selects that tab.
        if (!first) {
            co_await sleepOn(m_services.tabs.clock, kRestoreIntervalMs);
            guard.check();
        }
        first = false;
        open.insert(id);
        _addNewTerminal(peerId, id);
    }
}

QCoro::Task<bool> TerminalTabPage::auditNoteCancelled(QString key)
{
    if (!m_services.auditNoteCancelled)
        co_return false;
    // The function is copied into the coroutine frame, so it stays alive while its own task is
    // awaited. Without a hook nothing can cancel a close.
    const auto note = m_services.auditNoteCancelled;
    co_return co_await note(std::move(key));
}

// m_closingKeys holds the tabs whose close is under way. A second request for the same key does
// nothing, and _closeAllTabs() leaves such a tab to this coroutine. The key has to be taken out
// when the note is cancelled or the close has ended, or the tab could not be closed later.
QCoro::Task<> TerminalTabPage::_closeTab(QString key)
{
    if (m_closingKeys.contains(key))
        co_return;
    m_closingKeys.insert(key);
    LifetimeGuard guard(this);
    try {
        // Counted before the first wait, with this tab still included, so 1 means it is the peer's
        // last. A key that does not parse leaves the count empty.
        std::optional<int> count;
        if (const auto parsed = _parseTabKey(key))
            count = peerTabCount(parsed->peerId);
        const bool cancelled = co_await auditNoteCancelled(key);
        guard.check();
        if (cancelled) {
            m_closingKeys.remove(key);
            co_return;
        }
        // A failed clean-up is logged and the tab is removed all the same; only a cancelled task
        // leaves the tab alone.
        try {
            co_await _closeTerminalSessionIfNeeded(key, count);
        } catch (const TaskCancelled&) {
            throw;
        } catch (...) {
            guard.check();
            qDebug().noquote() << kLog + QStringLiteral("Session cleanup failed for ") + key +
                                      QStringLiteral(": ") + exceptionText(std::current_exception());
        }
        guard.check();
        m_controller->closeBy(key);
    } catch (const TaskCancelled&) {
        throw;
    } catch (...) {
        qDebug().noquote() << kLog + QStringLiteral("Error closing tab ") + key + QStringLiteral(": ") +
                                  exceptionText(std::current_exception());
    }
    m_closingKeys.remove(key);
}

// Decides whether the remote terminal ends with its tab. With the persistent option off, it is
// closed. With it on, it is kept if the whole window closes or the tab is the peer's last: of
// terminals 1 and 2, closing 2 ends it, and closing 1 afterwards leaves 1 to be restored later.
QCoro::Task<> TerminalTabPage::_closeTerminalSessionIfNeeded(QString key, std::optional<int> peerTabCount,
                                                             bool persistAll)
{
    // A single close may still be waiting for its audit note when the whole window starts to
    // close; from then on it follows the keep rule too.
    if (m_closingAll)
        persistAll = true;
    const auto parsed = _parseTabKey(key);
    if (!parsed)
        co_return;
    auto* manager = m_services.window.objects().tryFind<TerminalConnectionManager>();
    const std::shared_ptr<FFI> session = manager ? manager->getExistingConnection(parsed->peerId) : nullptr;
    if (!session || !session->environment().platformFfi)
        co_return;
    const bool persistent = session->environment().platformFfi->ffiBind().sessionGetToggleOptionSync(
        session->sessionId(), QString::fromLatin1(kPersistentToggle));
    if (persistent) {
        if (persistAll)
            co_return;
        // The caller's count is preferred, because tabs may have come or gone while it waited.
        if (peerTabCount.value_or(this->peerTabCount(parsed->peerId)) <= 1)
            co_return;
    }
    const auto it = session->terminalModels().find(parsed->terminalId);
    if (it == session->terminalModels().end())
        co_return;
    // The shared copy keeps the model alive through the wait, even if its page goes away and drops
    // its own reference.
    const std::shared_ptr<TerminalModel> model = it->second;
    co_await model->closeTerminal();
}

QCoro::Task<> TerminalTabPage::_closeAllTabs()
{
    m_closingAll = true;
    QStringList keys;
    // The keys are copied out first, because clear() empties the list that the clean-ups need.
    for (const TabInfo& tab : m_controller->state().tabs)
        keys.append(tab.key);
    m_controller->clear();
    auto remaining = std::make_shared<int>(1); // the loop's own share: no clean-up ends the wait early
    Completer<bool> all;
    // Captures nothing and takes all it needs as parameters: these live in the coroutine frame,
    // while the lambda object ends with this function.
    const auto cleanUp = [](QPointer<TerminalTabPage> self, QString key, std::shared_ptr<int> left,
                            Completer<bool> done) -> QCoro::Task<> {
        // Both handlers swallow the error, so a failed clean-up also lowers the count. Otherwise
        // the wait would last until the time limit.
        try {
            co_await self->_closeTerminalSessionIfNeeded(key, std::nullopt, true);
        } catch (const TaskCancelled&) {
        } catch (...) {
            qDebug().noquote() << kLog + QStringLiteral("Session cleanup failed for ") + key +
                                      QStringLiteral(": ") + exceptionText(std::current_exception());
        }
        if (--*left == 0)
            done.complete(true);
    };
    for (const QString& key : keys) {
        // _closeTab() is already cleaning up this tab, so it is neither cleaned up a second time
        // nor waited for here.
        if (m_closingKeys.contains(key))
            continue;
        ++*remaining;
        runDetached(cleanUp(QPointer<TerminalTabPage>(this), key, remaining, all),
                    kLog + QStringLiteral("Session cleanup failed:"));
    }
    // Gives up the loop's own share. If two clean-ups both ended without suspending, the count
    // went 1, 2, 1, 2, 1 and is now 0, so there is nothing to wait for. If one is still running,
    // the count is 1 and that clean-up completes the wait.
    if (--*remaining == 0 || all.isCompleted())
        co_return;
    LifetimeGuard guard(this);
    DeferredRunner& clock = m_services.tabs.clock;
    // The last clean-up completes with true, the timer with false, so a peer that does not answer
    // cannot hold up the close beyond the limit. Clean-ups still running then are not stopped;
    // only the wait ends.
    const DeferredRunner::Handle limit =
        clock.schedule(std::chrono::milliseconds(kCloseAllLimitMs), [all]() mutable { all.complete(false); });
    const auto future = all.future();
    const bool finished = co_await future;
    guard.check();
    clock.cancel(limit);
    if (!finished)
        qDebug().noquote() << kLog + QStringLiteral("Session cleanup timed out for batch close");
}

QCoro::Task<> TerminalTabPage::_closeWindowFromConnection()
{
    LifetimeGuard guard(this);
    co_await _closeAllTabs();
    guard.check();
    MultiWindowFacility& facility = m_services.window.facility();
    // Asked again after the wait, because the close queued by onRemoveId() may have come first.
    if (facility.hasWindow(m_windowId))
        facility.close(m_windowId);
}

// Answers true once all tabs are closed and false when the user backed out. A single tab is
// subject to the audit note, several tabs to the confirm dialog, and an empty window to neither.
QCoro::Task<std::optional<bool>> TerminalTabPage::handleWindowCloseButton()
{
    LifetimeGuard guard(this);
    const int count = m_controller->length();
    if (count == 1) {
        const bool cancelled = co_await auditNoteCancelled(m_controller->state().tabs.front().key);
        guard.check();
        if (cancelled)
            co_return false;
    }
    if (count <= 1) {
        co_await _closeAllTabs();
        guard.check();
        co_return true;
    }
    // Stays true when the confirm option is off, so several tabs are then closed without a
    // question.
    bool confirmed = true;
    FrameCoreCalls& core = m_services.window.core().calls();
    const QString option = QString::fromLatin1(close_confirm::kConfirmOptionKey);
    if (option2bool(option, core.getLocalOption(option))) {
        confirmed = co_await closeConfirmDialog(m_services.tabs);
        guard.check();
    }
    if (!confirmed)
        co_return false;
    co_await _closeAllTabs();
    guard.check();
    co_return true;
}

// Builds the menu of one tab, or returns null if its key does not parse. The entries act on the
// peer rather than on the tab, so they hold only the peer id and look up the rest when tapped.
QWidget* TerminalTabPage::tabMenu(const QString& key)
{
    const auto parsed = _parseTabKey(key);
    if (!parsed)
        return nullptr;
    const QPointer<TerminalTabPage> self(this);
    const QString peerId = parsed->peerId;
    QList<PopupMenuEntry> entries;
    PopupMenuItem newTab;
    newTab.onTap = [self, peerId] {
        if (self)
            self->_addNewTerminal(peerId);
    };
    newTab.child = new QLabel(m_services.tabs.translate(QStringLiteral("New tab")));
    entries.append(newTab);
    entries.append(PopupMenuDivider{12});

    auto* registry = &m_services.window.objects();
    // The session is looked up anew for each use, because it can end while the menu is open; a
    // kept pointer would then dangle.
    const auto sessionOf = [registry, peerId]() -> FFI* {
        FFI* session = registry->tryFind<FFI>(TerminalConnectionManager::registryTag(peerId));
        return session && session->environment().platformFfi ? session : nullptr;
    };
    auto* toggle =
        new QCheckBox(m_services.tabs.translate(QStringLiteral("Keep terminal sessions on disconnect")));
    toggle->setObjectName(QStringLiteral("keepTerminalSessions"));
    // Clicks pass through the box to the menu item, whose onTap switches the option. If the box
    // took them itself, it would change its mark without the core being told.
    toggle->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (FFI* session = sessionOf())
        toggle->setChecked(session->environment().platformFfi->ffiBind().sessionGetToggleOptionSync(
            session->sessionId(), QString::fromLatin1(kPersistentToggle)));
    const QPointer<QCheckBox> box = toggle;
    PopupMenuItem keep;
    keep.closesMenu = false;
    keep.onTap = [sessionOf, box] {
        FFI* session = sessionOf();
        if (!session)
            return;
        runDetached(session->environment().platformFfi->ffiBind().sessionToggleOption(
                        session->sessionId(), QString::fromLatin1(kPersistentToggle)),
                    kLog + QStringLiteral("sessionToggleOption failed:"));
        // The mark is flipped at once, without waiting for the core's task. The menu stays open to
        // show it, and the QPointer covers a box that is already deleted.
        if (box)
            box->setChecked(!box->isChecked());
    };
    keep.child = toggle;
    entries.append(keep);
    return new PopupMenu(entries, std::make_shared<QList<QSize>>());
}
