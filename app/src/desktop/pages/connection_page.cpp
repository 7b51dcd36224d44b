/*
 * Builds the page where a peer's ID is typed, completed from known peers and connected to, above
 * the tabbed peer lists. Two controllers hold the ID: m_fieldController has the text as edited,
 * m_idController the formatted ID that onConnect() sends. Each one's change handler updates the
 * other, and m_writingField stops the echo. Text, focus and loader changes all end in
 * updateSuggestions(), which shows or hides the popup. Core calls run as detached tasks, so code
 * that resumes after a wait must first check that the page still exists. The event filter watches
 * the field's focus and the top-level window's state and closing.
 */
#include "desktop/pages/connection_page.h"

#include "common/app_assets.h"
#include "common/formatter/id_formatter.h"
#include "common/formatter/id_text_input_formatter.h"
#include "common/lifetime_guard.h"
#include "common/object_registry.h"
#include "common/svg_color.h"
#include "models/ab_model.h"
#include "models/group_model.h"
#include "models/peer_core_calls.h"
#include "models/peer_model.h"
#include "utils/detached_task.h"
#include "widgets/autocomplete_popup.h"
#include "widgets/connection_page_title.h"
#include "widgets/peer_tab_page.h"
#include "widgets/popup_menu_window.h"
#include "widgets/text_field_binding.h"

#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTransform>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

namespace {

QFont idFont()
{
    // "WorkSans" where it is installed; the family falls back to the default otherwise.
    QFont font(QStringLiteral("WorkSans"));
    font.setPixelSize(22);
    return font;
}

QLabel* menuLabel(const QString& text)
{
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("menuEntryLabel"));
    return label;
}

} // namespace

// Takes over statusLine, which may be null: it becomes the foot of the page, or is scheduled for
// deletion when the core is outgoing-only. The caller must not go on using it in that second case.
ConnectionPage::ConnectionPage(PeerPageServices& services, QWidget* statusLine, QWidget* parent)
    : QWidget(parent), m_services(services)
{
    setObjectName(QStringLiteral("connectionPage"));
    PeerPageServices* s = &m_services;
    // The values are matched by position, so their order has to follow the declaration of Sources.
    // The callbacks capture the services pointer and not the page, so the services must stay valid
    // for as long as the loader can call them.
    AllPeersLoader::Sources sources{
        m_services.recentPeers,
        m_services.lanPeers,
        m_services.abModel,
        m_services.groupModel,
        m_services.clock,
        m_services.now,
        m_services.registerEventHandler,
        m_services.unregisterEventHandler,
        [s](QStringList ids) { return s->core.queryOnlines(ids); },
        [s] { runDetached(s->core.mainLoadRecentPeers(), QStringLiteral("mainLoadRecentPeers failed:")); },
        [s] { runDetached(s->core.mainLoadLanPeers(), QStringLiteral("mainLoadLanPeers failed:")); }};
    m_loader = std::make_unique<AllPeersLoader>(std::move(sources));
    // The loader's update runs in any case; the suggestions are refreshed only if the page still
    // exists after it.
    m_loader->init([self = QPointer<ConnectionPage>(this)](std::function<void()> update) {
        update();
        if (self)
            self->updateSuggestions();
    });

    const auto tr = [s](const QString& key) { return s->core.translate(key); };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 22, 0, 0);
    column->setSpacing(0);

    auto* box = new QFrame(this);
    box->setObjectName(QStringLiteral("idBox"));
    box->setFixedWidth(360);
    box->setStyleSheet(QStringLiteral("#idBox { border: 1px solid palette(mid); border-radius: 13px; }"));
    auto* boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(16, 12, 16, 12);
    boxColumn->setSpacing(0);
    boxColumn->addWidget(getConnectionPageTitle(tr, box));
    boxColumn->addSpacing(15);
    m_field = new QLineEdit(box);
    m_field->setObjectName(QStringLiteral("remoteIdField"));
    m_field->setFont(idFont());
    // The height follows the 22 pixel font: 22 * 1.4 is 30.8, cut to 30, plus 8 gives 38.
    m_field->setMinimumHeight(int(22 * 1.4) + 8);
    // An ID is not prose, so the input method is asked not to capitalise it, predict it or store
    // it.
    m_field->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
    m_field->setPlaceholderText(tr(QStringLiteral("Enter Remote ID")));
    m_field->installEventFilter(this);
    new TextFieldBinding(m_field, &m_fieldController, &IDTextInputFormatter::formatEditUpdate);
    boxColumn->addWidget(m_field);
    boxColumn->addSpacing(13);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_connect = new QPushButton(tr(QStringLiteral("Connect")), box);
    m_connect->setObjectName(QStringLiteral("connectButton"));
    m_connect->setFixedHeight(28);
    buttons->addWidget(m_connect);
    buttons->addSpacing(8);
    m_kinds = new QToolButton(box);
    m_kinds->setObjectName(QStringLiteral("kindsButton"));
    m_kinds->setFixedSize(28, 28);
    m_kinds->setIcon(
        QIcon(renderSvg(assetPath(QStringLiteral("assets/icons/arrow_drop_down.svg")), QSize(20, 20))));
    buttons->addWidget(m_kinds);
    boxColumn->addLayout(buttons);
    column->addWidget(box);
    column->addSpacing(12);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    m_tabPage = new PeerTabPage(m_services, this);
    column->addWidget(m_tabPage, 1);
    if (statusLine && !m_services.core.isOutgoingOnly()) {
        auto* foot = new QFrame(this);
        foot->setFrameShape(QFrame::HLine);
        foot->setFixedHeight(1);
        column->addWidget(foot);
        statusLine->setParent(this);
        column->addWidget(statusLine);
    } else if (statusLine) {
        statusLine->deleteLater();
    }

    m_popup = new AutocompletePopup(&m_services.abModel, tr, this);
    m_popup->onSelect = [this](const Peer& peer) { selectSuggestion(peer); };

    // From the field to the ID. While the flag is set followIdController() returns at once;
    // otherwise the formatted ID could be written back into the field and move the caret while the
    // user types.
    connect(&m_fieldController, &TextEditingController::changed, this, [this] {
        if (m_writingField)
            return;
        const QString formatted = formatID(m_fieldController.text());
        m_writingField = true;
        m_idController.setText(formatted);
        m_writingField = false;
        updateSuggestions();
    });
    connect(&m_idController, &TextEditingController::changed, this, [this] { followIdController(); });
    connect(m_field, &QLineEdit::returnPressed, this,
            [this] { runDetached(onConnect(), QStringLiteral("connect failed:")); });
    connect(m_connect, &QPushButton::clicked, this,
            [this] { runDetached(onConnect(), QStringLiteral("connect failed:")); });
    connect(m_kinds, &QToolButton::clicked, this, [this] { openKindsMenu(QCursor::pos()); });

    // Other code can reach the two controllers by type. They remain members of this page, which is
    // why the destructor has to take them out again.
    if (m_services.registry) {
        m_services.registry->putWeak<IDTextEditingController>(&m_idController);
        m_services.registry->putWeak<TextEditingController>(&m_fieldController);
    }
    // Only an empty ID is filled with the last one used. The timer waits for the event loop, and
    // with this as its context it does not fire once the page is destroyed.
    if (m_idController.text().isEmpty())
        QTimer::singleShot(0, this, [this] {
            runDetached(showLastRemoteId(), QStringLiteral("mainGetLastRemoteId failed:"));
        });
    // Deferred because the page may not yet sit in its final top-level window during construction.
    // If the page is itself the window, no filter is installed.
    QTimer::singleShot(0, this, [this] {
        m_watchedWindow = window();
        if (m_watchedWindow && m_watchedWindow != this)
            m_watchedWindow->installEventFilter(this);
    });
}

ConnectionPage::~ConnectionPage()
{
    m_loader->clear();
    if (m_services.registry) {
        // A newer page may already have put its own controller in the slot, so an entry is removed
        // only while it is still this page's.
        if (m_services.registry->tryFind<IDTextEditingController>() == &m_idController)
            m_services.registry->remove<IDTextEditingController>();
        if (m_services.registry->tryFind<TextEditingController>() == &m_fieldController)
            m_services.registry->remove<TextEditingController>();
    }
}

QCoro::Task<> ConnectionPage::showLastRemoteId()
{
    // A rebuilt home page drops this one while the core answers.
    LifetimeGuard page(this);
    const QString last = co_await m_services.core.mainGetLastRemoteId();
    // Has to stay ahead of any member access after the wait.
    page.check();
    // Setting the ID fires its change handler, and followIdController() then fills the field.
    if (last != m_idController.id())
        m_idController.setText(formatID(last));
}

void ConnectionPage::followIdController()
{
    if (m_writingField)
        return;
    // The field follows the page's ID when others write it; a selection covering text stays whole.
    const QString text = m_idController.text();
    if (text == m_fieldController.text())
        return;
    // setValue() fires the field's change handler, which would format the text and write the ID
    // again without this flag.
    m_writingField = true;
    // For a text of 11 characters the selection becomes 0 to 11 if there was one before, otherwise
    // the caret goes to 11.
    if (m_fieldController.hasSelection())
        m_fieldController.setValue(text, 0, int(text.size()));
    else
        m_fieldController.setValue(text, int(text.size()), int(text.size()));
    m_writingField = false;
    updateSuggestions();
}

// With all flags false this is a plain connection; the menu entries set exactly one. It sends the
// controller's id(), not the formatted text, and does nothing when no connect service is set.
QCoro::Task<> ConnectionPage::onConnect(bool isFileTransfer, bool isViewCamera, bool isTerminal)
{
    ConnectRequest request;
    request.isFileTransfer = isFileTransfer;
    request.isViewCamera = isViewCamera;
    request.isTerminal = isTerminal;
    if (m_services.connect)
        co_await m_services.connect(m_idController.id(), request);
}

// Stores the matches in m_autocompleteOptions and returns them. An empty text clears them without
// asking the loader.
SharedPeers ConnectionPage::suggestionsFor(const QString& text)
{
    if (text.isEmpty()) {
        m_autocompleteOptions.clear();
        return m_autocompleteOptions;
    }
    // Peers on hand count as loaded even before the loader reports that it has finished. Until
    // then the online state is not queried.
    const bool loaded = !m_loader->peers().empty() || m_loader->isPeersLoaded();
    m_autocompleteOptions = m_loader->options(text);
    if (loaded)
        m_loader->queryOnlines(m_autocompleteOptions);
    return m_autocompleteOptions;
}

void ConnectionPage::updateSuggestions()
{
    // A loader update or an ID set from elsewhere can arrive while the user is in another widget;
    // it must not open the popup there.
    if (!m_idFocused) {
        m_popup->hide();
        return;
    }
    const SharedPeers options = suggestionsFor(m_field->text());
    // The exact opposite of the loaded test in suggestionsFor(). No peers and an unfinished load
    // mean loading; no peers after a finished load mean an empty result.
    const bool loading = m_loader->peers().empty() && !m_loader->isPeersLoaded();
    m_popup->showFor(m_field, options, loading);
}

void ConnectionPage::selectSuggestion(const Peer& peer)
{
    // Writing the ID updates the field and, while it has focus, shows the popup again, so hiding
    // comes last. Clearing the focus hides it too, but only if the field had the focus.
    m_idController.setText(formatID(peer.id));
    m_field->clearFocus();
    m_popup->hide();
}

void ConnectionPage::onFocusChanged(bool focused)
{
    // Set before updateSuggestions() below, which reads it to decide between showing and hiding.
    m_idFocused = focused;
    m_field->setPlaceholderText(focused ? QString()
                                        : m_services.core.translate(QStringLiteral("Enter Remote ID")));
    if (focused) {
        // The peers are fetched on focus and not at construction. Testing both states keeps a
        // second focus from starting another load while one runs.
        if (!m_loader->isPeersLoaded() && !m_loader->isPeersLoading())
            m_loader->getAllPeers();
        // After Qt's own handling of the click that gave the focus.
        QTimer::singleShot(0, this, [this] {
            // The length is read when the timer fires, so text that arrived meanwhile is covered.
            // The selection is set in the controller as well as in the widget, because
            // followIdController() asks the controller whether one exists.
            const int length = int(m_fieldController.text().size());
            m_fieldController.setSelection(0, length);
            m_field->selectAll();
        });
    }
    updateSuggestions();
}

// Offers the other kinds of connection at the given screen position. The arrow points up while the
// menu is open, and a detached task turns it back once the menu's task has ended.
void ConnectionPage::openKindsMenu(QPoint globalPos)
{
    const auto tr = [this](const char* key) { return m_services.core.translate(QString::fromLatin1(key)); };
    const auto entry = [this](QString label, bool file, bool camera, bool terminal) {
        PopupMenuItem item;
        item.child = menuLabel(std::move(label));
        item.onTap = [this, file, camera, terminal] {
            runDetached(onConnect(file, camera, terminal), QStringLiteral("connect failed:"));
        };
        return PopupMenuEntry(item);
    };
    // The flags stand for file transfer, camera and terminal, in the order onConnect() takes them.
    // The beta suffix is added after translation, so it is not part of the key.
    QList<PopupMenuEntry> items{entry(tr("Transfer file"), true, false, false),
                                entry(tr("View camera"), false, true, false),
                                entry(tr("Terminal") + QStringLiteral(" (beta)"), false, false, true)};
    m_menuOpen = true;
    m_kinds->setIcon(
        QIcon(renderSvg(assetPath(QStringLiteral("assets/icons/arrow_drop_down.svg")), QSize(20, 20))
                  .transformed(QTransform().rotate(180))));
    const QWidget* frame = window();
    const QPoint at = frame->mapFromGlobal(globalPos);
    // Distances from the left, top, right and bottom edges of the window. In an 800 by 600 window
    // a click at 300, 200 gives 300, 200, 500, 400, which is a rectangle of no size at the click.
    const RelativeRect position{double(at.x()), double(at.y()), double(frame->width() - at.x()),
                                double(frame->height() - at.y())};
    // This lambda must stay without captures. The closure is gone when openKindsMenu() returns,
    // while its coroutine may still wait for the menu; parameters are kept in the coroutine's
    // frame, captures are not.
    auto run = [](QPointer<ConnectionPage> self, QCoro::Task<> shown) -> QCoro::Task<> {
        co_await std::move(shown);
        if (!self)
            co_return;
        self->m_menuOpen = false;
        self->m_kinds->setIcon(
            QIcon(renderSvg(assetPath(QStringLiteral("assets/icons/arrow_drop_down.svg")), QSize(20, 20))));
    };
    runDetached(run(QPointer<ConnectionPage>(this), showMenu(this, std::move(items), position, 8.0)),
                QStringLiteral("connection kinds menu failed:"));
}

// Only observes: each event goes on to the base class and is not consumed here.
bool ConnectionPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field) {
        if (event->type() == QEvent::FocusIn)
            onFocusChanged(true);
        else if (event->type() == QEvent::FocusOut)
            onFocusChanged(false);
    } else if (watched == m_watchedWindow) {
        if (event->type() == QEvent::WindowStateChange) {
            const auto* change = static_cast<QWindowStateChangeEvent*>(event);
            const Qt::WindowStates state = m_watchedWindow->windowState();
            if (state & Qt::WindowMinimized) {
                m_isWindowMinimized = true;
            } else {
                // Only a change out of the minimised state rebuilds the window. Going from normal
                // to maximised leaves the flag false and does nothing here.
                if (m_isWindowMinimized && m_services.rebuildWindow)
                    m_services.rebuildWindow();
                m_isWindowMinimized = false;
            }
            const bool wasFull = change->oldState() & Qt::WindowFullScreen;
            const bool isFull = state & Qt::WindowFullScreen;
            // Runs only when full screen is entered or left. Entering gives 0, leaving to a
            // maximised window also 0, and leaving to a normal window 5.
            if (isFull != wasFull && m_services.setResizeEdgeSize)
                m_services.setResizeEdgeSize(isFull || (state & Qt::WindowMaximized) ? 0 : 5);
        } else if (event->type() == QEvent::Close) {
            // The core is told in a detached task, so the close event goes on without waiting for
            // its answer.
            runDetached(m_services.core.mainOnMainWindowClose(),
                        QStringLiteral("mainOnMainWindowClose failed:"));
        }
    }
    return QWidget::eventFilter(watched, event);
}
