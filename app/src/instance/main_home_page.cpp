/*
 * Builds the main window's home page, group panel and login dialog from objects found in the
 * window's registry. The pages reach the window through structs of callbacks, which hold plain
 * pointers to the window and its global FFI, so both must outlive the pages. The dialogs and the
 * peer page host are made on first use and found again later, which lets the home page and the
 * group panel work on the same peer services. When the window or the global FFI lacks what an
 * entry point needs, it returns null or does nothing.
 */
#include "instance/main_home_page.h"

#include "common/dialog_services.h"
#include "common/object_registry.h"
#include "common/observable.h"
#include "common/state_global.h"
#include "common/text_editing_controller.h"
#include "core/platform_ffi.h"
#include "desktop/pages/connection_page.h"
#include "desktop/pages/desktop_home_page.h"
#include "desktop/pages/desktop_setting_page.h"
#include "desktop/pages/desktop_tab_page.h"
#include "desktop/pages/overlay_home_page_dialogs.h"
#include "desktop/pages/plugin_ui_manager.h"
#include "desktop/pages/vesk_portal_page.h"
#include "desktop/widgets/desktop_tab_services.h"
#include "instance/tab_framework.h"
#include "instance/window_instance.h"
#include "models/ab_model.h"
#include "models/account_core.h"
#include "models/desktop_tab_controller.h"
#include "models/ffi.h"
#include "models/global_peer_lists.h"
#include "models/group_model.h"
#include "models/home_core_calls.h"
#include "models/peer_core_calls.h"
#include "models/peer_tab_model.h"
#include "models/peer_view_settings.h"
#include "models/user_model.h"
#include "platform/overlay.h"
#include "platform/window_frame.h"
#include "utils/connection_requests.h"
#include "utils/detached_task.h"
#include "utils/tavrix_multi_window_manager.h"
#include "widgets/dialog.h"
#include "widgets/login.h"
#include "widgets/my_group.h"
#include "widgets/peer_page_services.h"
#include "widgets/toast.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

constexpr const char* kHostExecutableVariable = "VESKARA_HOST_EXECUTABLE";
constexpr const char* kPricingUrl = VESKARA_PRICING_URL;

// Gives the bundle only when its home core calls and peer lists are both present, so callers may
// dereference these without a further test. The account core and the peer core calls are not
// covered and need their own check.
FFI* globalFfi(WindowContext& context)
{
    FFI* ffi = context.objects().tryFind<FFI>();
    return ffi && ffi->homeCoreCalls() && ffi->globalPeerLists() ? ffi : nullptr;
}

// The home pages' dialogs, kept in the window's registry for the window's life.
OverlayHomePageDialogs& homeDialogs(WindowInstance& window)
{
    if (auto* dialogs = window.objects().tryFind<OverlayHomePageDialogs>())
        return *dialogs;
    // The overlay is asked for at each use and not stored; the QPointer makes the answer null once
    // the window is gone.
    return window.objects().put(
        std::make_shared<OverlayHomePageDialogs>(
            window.dialogManager(),
            [w = QPointer<WindowInstance>(&window)]() -> Overlay* { return w ? w->rootOverlay() : nullptr; }),
        QString(), true);
}

// The peer pages' services over the window's global bundle, kept for the window's life.
class PeerPageHost {
public:
    // Needs non-null peer core calls, which peerPageHost checks beforehand. The clock lambda
    // captures this, so the host must stay at one address: a copy's clock would still read the
    // first host's timer.
    PeerPageHost(WindowInstance& window, FFI& global, GlobalPeerLists& lists,
                 std::function<void(QWidget*)> openFullPage)
        : services{*global.peerCoreCalls(),
                   global.peerTabModel(),
                   global.peerViewSettings(),
                   lists.recentPeersModel,
                   lists.favoritePeersModel,
                   lists.lanPeersModel,
                   global.abModel(),
                   global.groupModel(),
                   window.clock(),
                   [this] { return std::chrono::milliseconds(m_elapsed.elapsed()); }}
    {
        // The timer has to run before the clock lambda is first called, since elapsed() has no
        // defined result on a timer that was not started. The clock thus counts milliseconds from
        // the making of this host.
        m_elapsed.start();
        WindowInstance* w = &window;
        services.lifetimeOwner = window.lifetimeOwner();
        services.registry = &window.objects();
        services.dialogs = &window.dialogManager();
        // The owner pointer is passed on here and in the unregister callback, so a handler can be
        // removed by the same name, tag and owner it was added with.
        services.registerEventHandler = [w](const QString& name, const QString& tag,
                                            GlobalEventHandler handler, const void* owner) {
            return w->core().platformFFI()->registerEventHandler(name, tag, std::move(handler), false, owner);
        };
        services.unregisterEventHandler = [w](const QString& name, const QString& tag, const void* owner) {
            w->core().platformFFI()->unregisterEventHandler(name, tag, owner);
        };
        services.connect = [w](QString id, ConnectRequest request) {
            return w->connectionRequests().connect(id, request);
        };
        // Unlike connect above, which returns its result to the page, this runs detached and the
        // page does not learn how it ended.
        services.newTerminal = [w](QString id, QString password, bool isShared, QString shell, bool admin) {
            NewSessionOptions options;
            options.password = password;
            options.isSharedPassword = isShared;
            runDetached(w->tavrixWinManager().newTerminal(id, options, shell, admin),
                        QStringLiteral("newTerminal failed:"));
        };
        // The bool is ignored, so either value shows the same toast.
        services.toast = [w](const QString& text, bool) {
            showToast(w->dialogServices(), w->rootOverlay(), text);
        };
        services.setClipboard = [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
        services.isSignedIn = [user = &global.userModel()] { return user->isLogin(); };
        services.makePortalPage = [w](bool embedded, QString deviceName, QString remoteId) -> QWidget* {
            return new VeskPortalPage(
                [w](const QString& id) {
                    runDetached(w->connectionRequests().connect(id), QStringLiteral("connect failed:"));
                },
                embedded, deviceName, remoteId);
        };
        // With an empty function a page opens as a window of its own. It is given no parent here,
        // so WA_DeleteOnClose is what frees it.
        services.openFullPage = openFullPage ? std::move(openFullPage) : [](QWidget* page) {
            page->setAttribute(Qt::WA_DeleteOnClose);
            page->resize(800, 600);
            page->show();
        };
        // The current tab is read when the dialog is opened, not when the callback is made, so the
        // flag follows the user's latest choice.
        services.addPeersToAbDialog = [w, ab = &global.abModel(),
                                       tabs = &global.peerTabModel()](std::vector<Peer> peers) {
            addPeersToAbDialog(w->dialogManager(), *ab, std::move(peers),
                               tabs->currentTab() == int(PeerTabIndex::ab),
                               [w](const QString& key) { return w->dialogServices().translate(key); });
        };
        // Every widget of the window paints again; their states stay.
        services.rebuildWindow = [w] {
            if (QWidget* frame = w->frame()) {
                // findChildren also reaches nested widgets but leaves out the frame itself, hence
                // the separate update below. update() only schedules a paint, so nothing is drawn
                // inside this loop.
                for (QWidget* widget : frame->findChildren<QWidget*>())
                    widget->update();
                frame->update();
            }
        };
        services.setResizeEdgeSize = [w](double size) { w->stateGlobal().resizeEdgeSize.set(size); };
    }

    PeerPageServices services;
    // The accessible-devices panel's search text, kept for the window's life.
    TextEditingController groupSearch;

private:
    QElapsedTimer m_elapsed;
};

// openFullPage counts only on the call that makes the host; later calls get the existing host with
// the function it began with. If makeMyGroupPanel comes first with its empty function, the host
// keeps the separate-window fallback.
PeerPageHost* peerPageHost(WindowInstance& window, FFI& global, std::function<void(QWidget*)> openFullPage)
{
    // Kept in the window's registry for the window's life.
    if (auto* host = window.objects().tryFind<PeerPageHost>())
        return host;
    // Nothing is stored on this path, so a later call can still make the host once both parts
    // exist.
    if (!global.peerCoreCalls() || !global.globalPeerLists())
        return nullptr;
    PeerPageHost& host = window.objects().put(
        std::make_shared<PeerPageHost>(window, global, *global.globalPeerLists(), std::move(openFullPage)),
        QString(), true);
    // Read once, when the host is made. Only the exact text "Y" turns the filter on; an unset or
    // empty option leaves it off.
    global.abModel().filterByIntersection.set(
        global.peerCoreCalls()->mainGetLocalOption(QStringLiteral("filter-ab-by-intersection")) == "Y");
    return &host;
}

// An environment variable that is set but empty counts as unset, and the path beside the program
// is used.
QString hostExecutable()
{
    const QString configured = qEnvironmentVariable(kHostExecutableVariable);
    if (!configured.isEmpty())
        return configured;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tavrix"));
}

// A page over the whole window with a back button above it; the button closes it.
void openFullPage(WindowInstance& window, QWidget* page)
{
    // This function takes over the page, so it must delete it when there is no overlay to show it
    // in.
    Overlay* overlay = window.rootOverlay();
    if (!overlay) {
        delete page;
        return;
    }
    auto* entry = new QWidget;
    entry->setObjectName(QStringLiteral("fullPage"));
    entry->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(entry);
    column->setContentsMargins(0, 0, 0, 0);
    auto* back = new QToolButton(entry);
    back->setObjectName(QStringLiteral("fullPageBack"));
    back->setText(QStringLiteral("←"));
    back->setAutoRaise(true);
    column->addWidget(back, 0, Qt::AlignLeft);
    // The layout makes entry the parent of page, so deleting entry deletes the page too. The
    // stretch of 1 gives the page the height that the button leaves.
    column->addWidget(page, 1);
    overlay->insert(entry);
    // The overlay can be destroyed before the button is clicked, so the handler checks a guarded
    // pointer. With entry as the connection's context, the handler is dropped together with entry.
    const QPointer<Overlay> owner(overlay);
    QObject::connect(back, &QToolButton::clicked, entry, [owner, entry] {
        if (owner)
            owner->remove(entry);
    });
}

} // namespace

// Returns null for a context that is not a WindowInstance and for a window without a usable
// bundle. The page comes back without a parent, for the caller to place.
QWidget* makeMainHomePage(WindowContext& context)
{
    auto* window = dynamic_cast<WindowInstance*>(&context);
    FFI* ffi = window ? globalFfi(*window) : nullptr;
    if (!ffi)
        return nullptr;

    HomePageServices services{*window, *ffi->homeCoreCalls(), window->clock(), ffi->serverModel(), {}};
    const WindowPages& pages = window->pages();
    services.callHooks.refreshCurrentUser = [window] { refreshMainUser(*window); };
    // The hook stays empty when the page table has no such function. When it has one, the table is
    // captured by reference and the function is looked up in it at each call.
    if (pages.bumpMouse)
        services.callHooks.bumpMouse = [window, &pages](int dx, int dy) {
            return pages.bumpMouse(*window, dx, dy);
        };
    ObjectRegistry* objects = &window->objects();
    // The empty deleter keeps the registry from freeing the page's object when it drops its
    // pointer.
    services.registerObject = [objects](const QString& tag, Observable<bool>* object) {
        // Owned by the page, which removes it when it goes.
        objects->put(std::shared_ptr<Observable<bool>>(object, [](Observable<bool>*) {}), tag);
    };
    // The identity check matters when a newer page has put its own object under the same tag: the
    // older page then leaves that entry alone.
    services.unregisterObject = [objects](const QString& tag, Observable<bool>* object) {
        if (objects->tryFind<Observable<bool>>(tag) == object)
            objects->remove<Observable<bool>>(tag);
    };
    services.dialogs = &homeDialogs(*window);
    HomeCoreCalls* core = ffi->homeCoreCalls();
    // The tabs are worked out anew at each call, here and in the switch below, so neither relies
    // on a list taken when the page was made.
    services.settingsTabKeys = [objects, core] {
        return DesktopSettingPage::tabKeyNames(DesktopSettingPage::tabKeys(*objects, *core));
    };
    // A name that matches no settings tab is ignored without an error.
    services.switchSettingsPage = [window, objects, core](const QString& name) {
        const std::optional<SettingsTabKey> key = settingsTabKeyFromName(name);
        if (!key)
            return;
        runDetached(DesktopSettingPage::switch2page(tabServices(*window),
                                                    DesktopSettingPage::tabKeys(*objects, *core), *key),
                    QStringLiteral("switch2page failed:"));
    };
    services.addSettingTab = [window] { DesktopTabPage::onAddSetting(tabServices(*window)); };
    services.openFullPage = [window](QWidget* page) { openFullPage(*window, page); };
    services.isInHomePage = [objects] {
        // The page stands alone where the window has no tab page.
        return !objects->isRegistered<DesktopTabController>() || isInHomePage(*objects);
    };
    // Registered before the look-up below, because find returns a reference and so needs an entry
    // to exist. A manager that is already there is kept.
    if (!objects->isRegistered<PluginUiManager>())
        objects->put(std::make_shared<PluginUiManager>(), {}, true);
    services.plugins = &objects->find<PluginUiManager>();
    // Ends the event loop that runVeskaraApp waits in, so the code becomes the program's return
    // value.
    services.exitProcess = [](int code) { QCoreApplication::exit(code); };
    services.hostExecutable = hostExecutable();
    services.pricingUrl = QString::fromLatin1(kPricingUrl);
    // Has to follow the assignment of services.openFullPage, which is copied into a newly made
    // host. Without a host, makeRightPane stays empty.
    if (PeerPageHost* host = peerPageHost(*window, *ffi, services.openFullPage)) {
        services.makeRightPane = [host](QWidget* statusLine) -> QWidget* {
            return new ConnectionPage(host->services, statusLine);
        };
    }
    return new DesktopHomePage(std::move(services));
}

QCoro::Task<> loadMainAddressBookCaches(WindowContext& window)
{
    // Looks the FFI up directly because the caches need the account core, not the home core calls
    // or peer lists that globalFfi asks for.
    FFI* ffi = window.objects().tryFind<FFI>();
    if (!ffi || !ffi->accountCore())
        co_return;
    // Both loads start at once and are awaited together.
    QCoro::Task<> books = ffi->abModel().loadCache();
    QCoro::Task<> groups = ffi->groupModel().loadCache();
    // Waiting for the books first does not hold up the groups, so the total wait is about that of
    // the slower load. An exception from the books leaves here before the groups are awaited.
    co_await std::move(books);
    co_await std::move(groups);
}

void openMainLoginDialog(WindowContext& context)
{
    auto* window = dynamic_cast<WindowInstance*>(&context);
    FFI* ffi = window ? globalFfi(*window) : nullptr;
    if (!ffi || !ffi->accountCore())
        return;
    AccountCore* account = ffi->accountCore();
    // The token is read each time the dialog calls the function, so a value stored after the
    // dialog opened is seen as well.
    LoginDialogEnvironment environment{
        window->dialogManager(),
        ffi->userModel(),
        window->clock(),
        window->lifetimeOwner(),
        [account] { return account->localOption(QStringLiteral("access_token")); },
        [](std::function<void(const QString&)> connect) -> QWidget* {
            return new VeskPortalPage(std::move(connect), false);
        },
        [window](const QString& id) {
            runDetached(window->connectionRequests().connect(id), QStringLiteral("connect failed:"));
        }};
    // The environment is passed by value so that it lives in the coroutine's own frame. Captures
    // would belong to the local run object, which is gone when this function returns while the
    // dialog may still be waiting.
    auto run = [](LoginDialogEnvironment env) -> QCoro::Task<> { co_await loginDialog(std::move(env)); };
    runDetached(run(std::move(environment)), QStringLiteral("loginDialog failed:"));
}

QWidget* makeMyGroupPanel(WindowContext& context)
{
    auto* window = dynamic_cast<WindowInstance*>(&context);
    FFI* ffi = window ? globalFfi(*window) : nullptr;
    // The empty function matters only if this call makes the host; a host made earlier by the home
    // page keeps its full-page overlay.
    PeerPageHost* host = ffi ? peerPageHost(*window, *ffi, {}) : nullptr;
    if (!host)
        return nullptr;
    return new MyGroup(MyGroupServices{host->services, window->dialogServices(), ffi->userModel(),
                                       host->groupSearch, [window] { openMainLoginDialog(*window); },
                                       [window] { refreshMainUser(*window); }});
}

// Does nothing when no FFI is registered, so the pages can call it without checking first.
void refreshMainUser(WindowContext& window)
{
    // The global bundle outlives every task of its user model.
    if (FFI* ffi = window.objects().tryFind<FFI>())
        runDetached(ffi->userModel().refreshCurrentUser(), QStringLiteral("Failed to refreshCurrentUser:"));
}

// Uses the stricter look-up, so the lists are withheld while the home core calls are absent, even
// if the lists themselves exist.
GlobalPeerLists* mainPeerLists(WindowContext& window)
{
    FFI* ffi = globalFfi(window);
    return ffi ? ffi->globalPeerLists() : nullptr;
}

// Needs only the registered FFI, not its core calls; without one the key state is dropped and not
// kept for later.
void setMainShiftDown(WindowContext& window, bool down)
{
    if (FFI* global = window.objects().tryFind<FFI>())
        global->peerTabModel().setShiftDown(down);
}
