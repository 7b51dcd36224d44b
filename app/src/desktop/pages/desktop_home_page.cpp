/*
 * Runs the Home tab: it keeps two facts from the core up to date, the startup error and whether
 * the service is stopped, and has the left pane redraw when one changes. Once a second
 * refreshTick() reads both, stores what differs and calls rebuild(); the pane can read the values
 * through the HomePaneHost side of the page. An incoming-only window also gets its size from the
 * left column, measured after the first show and again after requests that scheduleWindowSize()
 * gathers. minimizeToTray() hides the window once the tray has confirmed that it is ready.
 */
#include "desktop/pages/desktop_home_page.h"

#include "common/dialog_services.h"
#include "common/lifetime_guard.h"
#include "common/state_global.h"
#include "desktop/pages/home_left_pane.h"
#include "desktop/pages/home_page_dialogs.h"
#include "desktop/pages/tray_hand_over.h"
#include "desktop/widgets/online_status_widget.h"
#include "models/home_core_calls.h"
#include "models/server_model.h"
#include "platform/native_window_manager.h"
#include "utils/detached_task.h"
#include "utils/window_context.h"
#include "widgets/remote_block.h"

#include <QDebug>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace {

constexpr const char* kStopServiceTag = "stop-service";
constexpr auto kBarDuration = std::chrono::seconds(4);

} // namespace

// The initializers read m_services, not `services`, which is already moved from; m_services must
// therefore stay declared before m_windowOwner and m_incomingOnly.
DesktopHomePage::DesktopHomePage(HomePageServices services, QWidget* parent)
    : QWidget(parent), m_services(std::move(services)), m_windowOwner(m_services.window.lifetimeOwner()),
      m_incomingOnly(m_services.core.isIncomingOnly())
{
    // The callback clears m_trayReady, so the next minimizeToTray() starts the tray again instead
    // of hiding the window on an old answer.
    m_tray = new TrayHandOver(
        m_services.clock,
        [self = QPointer<DesktopHomePage>(this)] {
            if (self)
                self->m_trayReady = false;
        },
        this);

    scheduleRefresh(std::chrono::milliseconds(0));
    // The registry gets the address of a member, so the destructor has to take it out again with
    // the same tag and pointer.
    if (m_services.registerObject)
        m_services.registerObject(QString::fromLatin1(kStopServiceTag), &m_serviceStopped);
    // The handler refers to the window and its models only, never to this page.
    auto handler = std::make_shared<MainWindowCallHandler>(m_services.window, m_services.callHooks);
    // The lambda shares ownership of the handler, which therefore lives as long as the callback is
    // kept.
    m_services.window.startMainWindowServices([handler](QString method, WindowCallValue argument, int from) {
        return handler->handle(std::move(method), std::move(argument), from);
    });

    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_leftPane = new HomeLeftPane(*this, content);
    row->addWidget(m_leftPane);
    if (!m_incomingOnly) {
        auto* divider = new QFrame(content);
        divider->setFrameShape(QFrame::VLine);
        divider->setFixedWidth(1);
        row->addWidget(divider);
        // Made without a parent, because its place is not known yet: makeRightPane receives it,
        // and if that hook is not set or returns null, the plain column below adopts it.
        m_statusLine = new OnlineStatusWidget(
            {m_services.core, m_services.clock, m_services.window.lifetimeOwner(),
             m_services.window.stateGlobal(), m_serviceStopped, false, m_services.pricingUrl},
            {});
        QWidget* right = m_services.makeRightPane ? m_services.makeRightPane(m_statusLine) : nullptr;
        if (!right) {
            right = new QWidget(content);
            auto* column = new QVBoxLayout(right);
            column->addStretch(1);
            m_statusLine->setParent(right);
            column->addWidget(m_statusLine);
        }
        right->setParent(content);
        right->setAutoFillBackground(true);
        row->addWidget(right, 1);
    }
    // _buildBlock: shaded and without local input while the computer is controlled.
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->addWidget(
        buildRemoteBlock(m_services.window.dialogServices(), m_remoteBlocked, content, true, blockTest()));
    // didChangeAppLifecycleState: resumed.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            recheckRemoteBlock();
    });
    connect(&m_services.serverModel, &ServerModel::changed, this,
            [this] { m_leftPane->rebuildPasswordBoard(); });
    rebuild();
}

void DesktopHomePage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_incomingOnly && !m_shownOnce) {
        m_shownOnce = true;
        // After the first frame: the column is laid out and styled as it shows.
        QTimer::singleShot(0, this, [this] { updateWindowSize(); });
    }
}

DesktopHomePage::~DesktopHomePage()
{
    // A null owner means the window's services are gone, so neither the registry nor the clock may
    // be touched.
    if (!m_windowOwner)
        return;
    if (m_services.unregisterObject)
        m_services.unregisterObject(QString::fromLatin1(kStopServiceTag), &m_serviceStopped);
    m_services.clock.cancel(m_refreshTimer);
    m_services.clock.cancel(m_resizeTimer);
}

void DesktopHomePage::scheduleRefresh(std::chrono::milliseconds delay)
{
    const QPointer<DesktopHomePage> self(this);
    m_refreshTimer = m_services.clock.schedule(delay, [self] {
        if (!self)
            return;
        // Re-arms before the tick runs, so a tick that throws or waits long does not stop the
        // refresh. The first delay is 0 ms, the later ones 1000 ms.
        self->scheduleRefresh(std::chrono::milliseconds(kRefreshIntervalMs));
        runDetached(self->refreshTick(), QStringLiteral("home page refresh failed:"));
    });
}

QCoro::Task<> DesktopHomePage::refreshTick()
{
    LifetimeGuard guard(this);
    co_await m_services.serverModel.fetchID();
    guard.check();
    const QString error = co_await m_services.core.mainGetError();
    guard.check();
    // Rebuilds on a difference only, not every second; the new text is stored first because the
    // pane redraws during rebuild().
    if (error != m_startupErrorText) {
        m_startupErrorText = error;
        rebuild();
    }
    const bool stopped = co_await m_services.core.mainGetBoolOption(QString::fromLatin1(kStopServiceTag));
    guard.check();
    if (stopped != m_serviceStopped.value()) {
        m_serviceStopped.set(stopped);
        rebuild();
    }
}

RemoteBlock::Check DesktopHomePage::blockTest()
{
    // Captures the core's address instead of the page, so the check may outlive the page but not
    // the core.
    HomeCoreCalls* core = &m_services.core;
    return [core] { return core->canBeBlocked(); };
}

void DesktopHomePage::recheckRemoteBlock()
{
    runDetached(m_services.window.dialogServices().shouldBeBlocked(m_remoteBlocked, this, blockTest()),
                QStringLiteral("shouldBeBlocked failed:"));
}

void DesktopHomePage::rebuild()
{
    m_leftPane->rebuild();
}

bool DesktopHomePage::isInHomePage() const
{
    // Without a hook the page counts as shown.
    return !m_services.isInHomePage || m_services.isInHomePage();
}

void DesktopHomePage::scheduleWindowSize()
{
    if (!m_incomingOnly || !isInHomePage())
        return;
    // Each request replaces the pending one: calls at 0, 100 and 200 ms lead to one resize at 500
    // ms.
    m_services.clock.cancel(m_resizeTimer);
    const QPointer<DesktopHomePage> self(this);
    m_resizeTimer = m_services.clock.schedule(std::chrono::milliseconds(kResizeDelayMs), [self] {
        if (self)
            self->updateWindowSize();
    });
}

void DesktopHomePage::updateWindowSize()
{
    QWidget* column = m_leftPane ? m_leftPane->column() : nullptr;
    if (!column)
        return;
    // The column's box as the pane lays it out: the pane's width, and the height the column takes at
    // that width, never below its minimum (its preferred size alone leaves strips or cuts the pane).
    const int width = m_leftPane->width();
    const int preferred =
        column->hasHeightForWidth() ? column->heightForWidth(width) : column->sizeHint().height();
    // A preferred height of 420 with a minimum of 450 gives 450.
    const int height = std::max(preferred, column->minimumSizeHint().height());
    const QSizeF size(width, height);
    if (size.isEmpty())
        return;
    StateGlobal& state = m_services.window.stateGlobal();
    // An equal size ends here, which keeps a repeated measurement from resizing the window again.
    if (size == state.incomingOnlyHomeSize.value())
        return;
    // Stored first, since the size given to the window is asked back from the state.
    state.incomingOnlyHomeSize.set(size);
    m_services.window.windowManager().setSize(state.getIncomingOnlyHomeSize());
}

QCoro::Task<> DesktopHomePage::minimizeToTray()
{
    // A second click while the first hand-over waits does nothing.
    if (m_trayStarting)
        co_return;
    LifetimeGuard guard(this);
    // The page may outlive its window's services (its frame goes later).
    LifetimeGuard window(m_windowOwner.data());
    m_trayStarting = true;
    rebuild();
    try {
        if (!m_trayReady) {
            const bool ready = co_await m_tray->start(m_services.hostExecutable);
            guard.check();
            window.check();
            m_trayReady = ready;
        }
        // The user may have changed tabs during the wait; then the window neither hides nor shows
        // a message.
        if (isInHomePage()) {
            if (m_trayReady) {
                m_services.window.windowManager().hide();
            } else if (m_services.dialogs) {
                co_await m_services.dialogs->showMessage(
                    QStringLiteral("Infobereich nicht bereit"),
                    QStringLiteral(
                        "Das Tray-Symbol konnte nicht bestaetigt werden. Das Fenster bleibt deshalb "
                        "sichtbar. Eventuell laeuft bereits ein anderer Tavrix-Tray-Prozess."));
                guard.check();
                window.check();
            } else {
                qWarning().noquote() << "Infobereich nicht bereit";
            }
        }
    } catch (const TaskCancelled&) {
        // Passed on untouched: a failed guard check ends up here, and the page or its window may
        // no longer exist.
        throw;
    } catch (const std::exception& error) {
        qWarning().noquote() << "Tray hand-over failed:" << error.what();
        const QString bar =
            QStringLiteral("Infobereich konnte nicht gestartet werden. Das Fenster bleibt offen.");
        if (isInHomePage() && m_services.dialogs)
            m_services.dialogs->showBar(bar, kBarDuration);
    }
    // Reached after success, an unconfirmed tray and a reported failure alike, so a new attempt is
    // possible.
    m_trayStarting = false;
    rebuild();
}
