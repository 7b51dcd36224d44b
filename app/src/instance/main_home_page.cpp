#include "instance/main_home_page.h"

#include "common/dialog_services.h"
#include "common/formatter/id_formatter.h"
#include "common/formatter/id_text_editing_controller.h"
#include "common/object_registry.h"
#include "common/state_global.h"
#include "common/widgets/dialog.h"
#include "common/widgets/peer_page_services.h"
#include "common/widgets/toast.h"
#include "desktop/pages/connection_page.h"
#include "desktop/pages/desktop_home_page.h"
#include "desktop/pages/desktop_tab_page.h"
#include "desktop/pages/vesk_portal_page.h"
#include "instance/tab_framework.h"
#include "instance/window_instance.h"
#include "models/ab_model.h"
#include "models/core/platform_ffi.h"
#include "models/ffi.h"
#include "models/global_peer_lists.h"
#include "models/group_model.h"
#include "models/peer_core_calls.h"
#include "models/peer_tab_model.h"
#include "models/peer_view_settings.h"
#include "models/server_model.h"
#include "models/tavrix_home_core_calls.h"
#include "platform/window_frame.h"
#include "utils/connection_requests.h"
#include "utils/detached_task.h"
#include "utils/tavrix_multi_window_manager.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>

#include <memory>

namespace {

constexpr const char* kHostExecutableVariable = "VESKARA_HOST_EXECUTABLE";
constexpr const char* kPricingUrl = VESKARA_PRICING_URL;

// The window's share of the global bundle's models, a child of the window instance.
class HomeModels : public QObject {
public:
    HomeModels(InstanceCore& instanceCore, PlatformFFI& ffi, DeferredRunner& clock, QObject* parent)
        : QObject(parent), core(ffi), serverModel(core, clock, this),
          peerLists([&instanceCore](const QString& name, const QString& tag, GlobalEventHandler handler) {
              return instanceCore.registerEventHandler(name, tag, std::move(handler));
          })
    {
    }
    TavrixHomeCoreCalls core;
    ServerModel serverModel;
    GlobalPeerLists peerLists;
};

HomeModels* homeModels(WindowContext& context)
{
    auto* window = dynamic_cast<WindowInstance*>(&context);
    PlatformFFI* ffi = window ? window->core().platformFFI() : nullptr;
    if (!window || !ffi || !ffi->hasBindings())
        return nullptr;
    auto* models = window->findChild<HomeModels*>(QString(), Qt::FindDirectChildrenOnly);
    return models ? models : new HomeModels(window->core(), *ffi, window->clock(), window);
}

// The peer pages' services over the window's global bundle, kept for the window's life.
class PeerPageHost : public QObject {
public:
    PeerPageHost(WindowInstance& window, FFI& global, HomeModels& models,
                 std::function<void(QWidget*)> openFullPage)
        : QObject(&window), services{*global.peerCoreCalls(),
                                     global.peerTabModel(),
                                     global.peerViewSettings(),
                                     models.peerLists.recentPeersModel,
                                     models.peerLists.favoritePeersModel,
                                     models.peerLists.lanPeersModel,
                                     global.abModel(),
                                     global.groupModel(),
                                     window.clock(),
                                     [this] { return std::chrono::milliseconds(m_elapsed.elapsed()); }}
    {
        m_elapsed.start();
        WindowInstance* w = &window;
        services.lifetimeOwner = window.lifetimeOwner();
        services.registry = &window.objects();
        services.dialogs = &window.dialogManager();
        services.registerEventHandler = [w](const QString& name, const QString& tag,
                                            GlobalEventHandler handler) {
            return w->core().platformFFI()->registerEventHandler(name, tag, std::move(handler));
        };
        services.unregisterEventHandler = [w](const QString& name, const QString& tag) {
            w->core().platformFFI()->unregisterEventHandler(name, tag);
        };
        services.connect = [w](QString id, ConnectRequest request) {
            return w->connectionRequests().connect(id, request);
        };
        services.newTerminal = [w](QString id, QString password, bool isShared, QString shell, bool admin) {
            NewSessionOptions options;
            options.password = password;
            options.isSharedPassword = isShared;
            runDetached(w->tavrixWinManager().newTerminal(id, options, shell, admin),
                        QStringLiteral("newTerminal failed:"));
        };
        services.toast = [w](const QString& text, bool) {
            showToast(w->dialogServices(), w->rootOverlay(), text);
        };
        services.setClipboard = [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
        services.isSignedIn = [] { return false; }; // until UserModel holds the signed-in user
        services.makePortalPage = [w](bool embedded, QString deviceName, QString remoteId) -> QWidget* {
            return new VeskPortalPage(
                [w](const QString& id) {
                    runDetached(w->connectionRequests().connect(id), QStringLiteral("connect failed:"));
                },
                embedded, deviceName, remoteId);
        };
        services.openFullPage = openFullPage ? std::move(openFullPage) : [](QWidget* page) {
            page->setAttribute(Qt::WA_DeleteOnClose);
            page->resize(800, 600);
            page->show();
        };
        services.addPeersToAbDialog = [w, ab = &global.abModel(),
                                       tabs = &global.peerTabModel()](std::vector<Peer> peers) {
            addPeersToAbDialog(w->dialogManager(), *ab, std::move(peers),
                               tabs->currentTab() == int(PeerTabIndex::ab),
                               [w](const QString& key) { return w->dialogServices().translate(key); });
        };
        // Every widget of the window paints again; their states stay.
        services.rebuildWindow = [w] {
            if (QWidget* frame = w->frame()) {
                for (QWidget* widget : frame->findChildren<QWidget*>())
                    widget->update();
                frame->update();
            }
        };
        services.setResizeEdgeSize = [w](double size) { w->stateGlobal().resizeEdgeSize.set(size); };
    }

    PeerPageServices services;

private:
    QElapsedTimer m_elapsed;
};

QCoro::Task<> loadAddressBookCopy(PeerCoreCalls* core, AbModel* ab, QPointer<QObject> owner)
{
    const QString token = core->mainGetLocalOption(QStringLiteral("access_token"));
    if (token.isEmpty())
        co_return;
    const QString text = co_await core->mainLoadAb();
    if (!owner)
        co_return;
    try {
        ab->loadCache(text, token);
    } catch (const std::exception& error) {
        qWarning().noquote() << "load ab cache: " + QString::fromUtf8(error.what());
    }
}

PeerPageHost* peerPageHost(WindowInstance& window, HomeModels& models,
                           std::function<void(QWidget*)> openFullPage)
{
    // Kept in the window's registry for the window's life.
    if (auto* host = window.objects().tryFind<PeerPageHost>())
        return host;
    FFI* global = window.objects().tryFind<FFI>();
    if (!global || !global->peerCoreCalls())
        return nullptr;
    PeerPageHost& host = window.objects().put(
        std::make_shared<PeerPageHost>(window, *global, models, std::move(openFullPage)), QString(), true);
    global->abModel().filterByIntersection.set(
        global->peerCoreCalls()->mainGetLocalOption(QStringLiteral("filter-ab-by-intersection")) == "Y");
    // The address books are filled once at start from the core's copy.
    runDetached(loadAddressBookCopy(global->peerCoreCalls(), &global->abModel(),
                                    QPointer<QObject>(window.lifetimeOwner())),
                QStringLiteral("load ab cache: "));
    return &host;
}

QString hostExecutable()
{
    const QString configured = qEnvironmentVariable(kHostExecutableVariable);
    if (!configured.isEmpty())
        return configured;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tavrix"));
}

} // namespace

QWidget* makeMainHomePage(WindowContext& context)
{
    HomeModels* models = homeModels(context);
    if (!models)
        return nullptr;
    auto* window = static_cast<WindowInstance*>(&context);

    HomePageServices services{*window, models->core, window->clock(), models->serverModel, {}};
    const WindowPages& pages = window->pages();
    if (pages.refreshCurrentUser)
        services.callHooks.refreshCurrentUser = [window, &pages] { pages.refreshCurrentUser(*window); };
    if (pages.bumpMouse)
        services.callHooks.bumpMouse = [window, &pages](int dx, int dy) {
            return pages.bumpMouse(*window, dx, dy);
        };
    services.addSettingTab = [window] { DesktopTabPage::onAddSetting(tabServices(*window)); };
    services.exitProcess = [](int code) { QCoreApplication::exit(code); };
    services.hostExecutable = hostExecutable();
    services.pricingUrl = QString::fromLatin1(kPricingUrl);
    if (PeerPageHost* host = peerPageHost(*window, *models, services.openFullPage)) {
        services.makeRightPane = [host](QWidget* statusLine) -> QWidget* {
            return new ConnectionPage(host->services, statusLine);
        };
    }
    return new DesktopHomePage(std::move(services));
}

GlobalPeerLists* mainPeerLists(WindowContext& window)
{
    HomeModels* models = homeModels(window);
    return models ? &models->peerLists : nullptr;
}

void setMainShiftDown(WindowContext& window, bool down)
{
    if (FFI* global = window.objects().tryFind<FFI>())
        global->peerTabModel().setShiftDown(down);
}
