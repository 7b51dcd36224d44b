/*
 * Shows one remote terminal in a tab and ties its model to the view, the tab controller and the
 * peer's shared session. The constructor gets the session from the window's connection manager,
 * builds the model and wires it to the view; a queued call then prints the start error, opens the
 * terminal or shows the connecting dialog. Size reports from the model supply the cell height for
 * the padding, and the first usable one lets the view take the focus. The destructor undoes this
 * in a fixed order: view, registration, model, session.
 */
#include "desktop/pages/terminal_page.h"

#include "common/object_registry.h"
#include "desktop/widgets/desktop_tab_services.h"
#include "models/desktop_tab_controller.h"
#include "models/ffi.h"
#include "models/session_ui_services.h"
#include "models/terminal_connection_manager.h"
#include "models/terminal_model.h"
#include "platform/terminal/terminal_view.h"
#include "platform/terminal/vterm_emulator.h"
#include "utils/detached_task.h"
#include "utils/window_context.h"
#include "widgets/overlay_dialog_manager.h"
#include "widgets/window_session_ui.h"

#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

QString errorText(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

} // namespace

TerminalPage::TerminalPage(TerminalWindowServices& services, TerminalPageArgs args, QWidget* parent)
    : QWidget(parent), m_services(services), m_args(std::move(args)),
      m_windowLifetime(services.window.lifetimeOwner()), m_controller(m_args.tabController)
{
    setObjectName(QStringLiteral("terminalPage"));
    if (m_controller)
        connect(m_controller, &DesktopTabController::stateChanged, this, &TerminalPage::onTabStateChanged);

    ObjectRegistry& objects = services.window.objects();
    const FFI* global = objects.tryFind<FFI>();
    TerminalConnectionManager& manager =
        TerminalConnectionManager::of(objects, global ? global->environment() : SessionEnvironment{});
    // Only a weak reference is kept, so a page cannot hold the manager beyond the registry that
    // owns it.
    m_manager = objects.findShared<TerminalConnectionManager>();
    std::shared_ptr<FFI> session;
    // A failed start does not abort the construction: the text is kept for afterFirstFrame() to
    // print in the terminal, and the page goes on with a model that has no session services.
    try {
        session = manager.getConnection(m_args.connection);
    } catch (const std::exception& error) {
        m_startError = errorText(error);
        qWarning().noquote() << "[TerminalPage] Failed to start the session with"
                             << m_args.connection.peerId + ":" << *m_startError;
    }
    m_ffi = session;
    m_model = session ? TerminalModel::forSession(session, m_args.terminalId)
                      : std::make_shared<TerminalModel>(TerminalModel::Services{}, m_args.terminalId);
    m_model->shell = m_args.connection.terminalShell;
    m_model->admin = m_args.connection.terminalAdmin;
    qDebug().noquote()
        << QStringLiteral("[TerminalPage] Terminal model created for terminal %1").arg(m_args.terminalId);

    m_view = new TerminalView(*m_model->vterm(), m_model->terminalController(), this);
    m_view->setPageBackground(palette().color(QPalette::Window));
    m_view->onSecondaryTap = [this] { onSecondaryTap(); };
    // View and model call each other, so each callback holds the other side weakly: a frame
    // request after the view is deleted does nothing, and the model is not kept alive by its own
    // view.
    const QPointer<TerminalView> view = m_view;
    const std::weak_ptr<TerminalModel> model = m_model;
    m_view->onPainted = [model] {
        if (const auto terminal = model.lock())
            terminal->framePainted();
    };
    m_model->requestFrame = [view] {
        if (view)
            view->update();
    };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_view);

    // The cell height is stored first, because the padding update that onTerminalResized() queues
    // reads it.
    m_model->onTerminalResized = [this](int columns, int rows, int, int cellHeight) {
        m_cellHeight = cellHeight;
        onTerminalResized(columns, rows);
    };
    if (session)
        session->registerTerminalModel(m_args.terminalId, m_model);
    m_model->onTerminalClosed = [this] {
        if (m_controller)
            m_controller->closeBy(m_args.tabKey);
    };
    // Runs from the event loop once the constructor has returned; with the page as context object,
    // the call is dropped if the page is destroyed before that.
    QTimer::singleShot(0, this, [this] { afterFirstFrame(); });
}

TerminalPage::~TerminalPage()
{
    // The view reads the model's emulator: it goes first, while the model surely lives.
    delete m_view;
    m_view = nullptr;
    if (m_controller)
        disconnect(m_controller, nullptr, this, nullptr);
    // A window already gone took its sessions along (the manager closed them).
    const auto session = m_ffi.lock();
    if (session && windowAlive())
        session->unregisterTerminalModel(m_args.terminalId);
    m_model->dispose();
    // The session is given back last, after the model registered with it is disposed. A page whose
    // session never started has nothing to give back.
    if (const auto manager = m_manager.lock(); manager && session && windowAlive())
        manager->releaseConnection(m_args.connection.peerId);
}

bool TerminalPage::windowAlive() const
{
    return !m_windowLifetime.isNull();
}

// Splits the height left over by whole rows evenly between top and bottom. With a height of 500
// and cells 18 high, 27 rows take 486, and the remaining 14 become 7 above and 7 below. An unknown
// cell height, or a height below one row, gives the default padding.
QMarginsF TerminalPage::calculatePadding(double height, std::optional<double> cellHeight)
{
    if (!std::isfinite(height) || height <= 0 || !cellHeight || !std::isfinite(*cellHeight) ||
        *cellHeight <= 0)
        return kDefaultPadding;
    const double rows = std::floor(height / *cellHeight);
    if (rows <= 0)
        return kDefaultPadding;
    const double rest = height - rows * *cellHeight;
    // Rounding in the division can leave a rest slightly below zero, and a negative margin must
    // not reach the view.
    if (!std::isfinite(rest) || rest < 0)
        return kDefaultPadding;
    return QMarginsF(5, rest / 2, 5, rest / 2);
}

void TerminalPage::afterFirstFrame()
{
    if (!windowAlive())
        return;
    if (m_controller && m_controller->onSelected)
        m_controller->onSelected(m_args.connection.peerId);
    if (m_startError) {
        m_model->terminal().write(QStringLiteral("Failed to connect: ") + *m_startError +
                                  QStringLiteral("\r\n"));
        return;
    }
    const auto session = m_ffi.lock();
    const auto manager = m_manager.lock();
    if (!session || !manager)
        return;
    // With more than one terminal counted for the peer, its connection is taken as already there:
    // the terminal is opened directly, without the connecting dialog.
    if (manager->hasConnection(m_args.connection.peerId) &&
        manager->getTerminalCount(m_args.connection.peerId) > 1) {
        // The model is a by-value parameter, so the coroutine frame owns it and the opening can
        // finish even if the page is deleted meanwhile.
        const auto open = [](std::shared_ptr<TerminalModel> model) -> QCoro::Task<> {
            co_await model->openTerminal();
        };
        runDetached(open(m_model), QStringLiteral("[TerminalModel] Error opening terminal: "));
        return;
    }
    OverlayDialogManager* own = sessionDialogManager(*session);
    OverlayDialogManager& dialogs = own ? *own : m_services.window.dialogManager();
    SessionUiServices* ui = session->environment().ui;
    dialogs.showLoading(m_services.tabs.translate(QStringLiteral("Connecting...")), [ui] {
        if (ui)
            ui->closeConnection(std::nullopt);
    });
}

void TerminalPage::onTerminalResized(int columns, int rows)
{
    // Until the first size with real columns and rows, requestFocusIfSelected() returns early;
    // from here on the view can take the focus.
    if (!m_view->focusable() && columns > 0 && rows > 0) {
        m_view->setFocusable(true);
        requestFocusIfSelected();
    }
    QTimer::singleShot(0, this, [this] { updatePadding(); });
}

void TerminalPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updatePadding();
}

void TerminalPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (isSelectedTab())
        requestFocusIfSelected();
}

void TerminalPage::updatePadding()
{
    m_view->setPadding(calculatePadding(height(), m_cellHeight));
}

bool TerminalPage::isSelectedTab() const
{
    if (!m_controller)
        return false;
    const DesktopTabState& state = m_controller->state();
    // Keys are compared rather than indexes, since an index shifts when another tab closes. A
    // selection outside the list counts as not selected.
    return state.selected >= 0 && state.selected < int(state.tabs.size()) &&
           state.tabs[std::size_t(state.selected)].key == m_args.tabKey;
}

void TerminalPage::onTabStateChanged()
{
    if (isSelectedTab())
        requestFocusIfSelected();
}

void TerminalPage::requestFocusIfSelected()
{
    if (!m_view->focusable())
        return;
    // All conditions are tested again when the queued call runs, because the user may have changed
    // tabs by then.
    QTimer::singleShot(0, this, [this] {
        if (m_view->focusable() && !m_view->hasFocus() && isSelectedTab() && m_view->isVisible())
            m_view->setFocus(Qt::OtherFocusReason);
    });
}

void TerminalPage::onSecondaryTap()
{
    TerminalController& controller = m_model->terminalController();
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (controller.hasSelection()) {
        clipboard->setText(controller.selectedText(m_model->terminal()));
        controller.clearSelection();
        m_view->update();
        return;
    }
    const QString text = clipboard->text();
    if (!text.isEmpty())
        m_model->terminal().paste(text);
}
