#include "instance/main_home_page.h"

#include "common/object_registry.h"
#include "common/observable.h"
#include "desktop/pages/desktop_home_page.h"
#include "desktop/pages/desktop_setting_page.h"
#include "desktop/pages/desktop_tab_page.h"
#include "desktop/pages/overlay_home_page_dialogs.h"
#include "desktop/pages/plugin_ui_manager.h"
#include "desktop/widgets/desktop_tab_services.h"
#include "instance/tab_framework.h"
#include "instance/window_instance.h"
#include "models/desktop_tab_controller.h"
#include "models/ffi.h"
#include "models/global_peer_lists.h"
#include "models/home_core_calls.h"
#include "models/user_model.h"
#include "platform/overlay.h"
#include "utils/detached_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

constexpr const char* kHostExecutableVariable = "VESKARA_HOST_EXECUTABLE";
constexpr const char* kPricingUrl = VESKARA_PRICING_URL;

// What the window keeps for its home pages beside the global bundle; a child of the window instance.
class HomeWiring : public QObject {
public:
    explicit HomeWiring(WindowInstance& window)
        : QObject(&window),
          dialogs(window.dialogManager(), [w = QPointer<WindowInstance>(&window)]() -> Overlay* {
              return w ? w->rootOverlay() : nullptr;
          })
    {
    }
    OverlayHomePageDialogs dialogs;
};

FFI* globalFfi(WindowContext& context)
{
    FFI* ffi = context.objects().tryFind<FFI>();
    return ffi && ffi->homeCoreCalls() && ffi->globalPeerLists() ? ffi : nullptr;
}

HomeWiring& homeWiring(WindowInstance& window)
{
    auto* wiring = window.findChild<HomeWiring*>(QString(), Qt::FindDirectChildrenOnly);
    return wiring ? *wiring : *new HomeWiring(window);
}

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
    column->addWidget(page, 1);
    overlay->insert(entry);
    const QPointer<Overlay> owner(overlay);
    QObject::connect(back, &QToolButton::clicked, entry, [owner, entry] {
        if (owner)
            owner->remove(entry);
    });
}

} // namespace

QWidget* makeMainHomePage(WindowContext& context)
{
    auto* window = dynamic_cast<WindowInstance*>(&context);
    FFI* ffi = window ? globalFfi(*window) : nullptr;
    if (!ffi)
        return nullptr;

    HomePageServices services{*window, *ffi->homeCoreCalls(), window->clock(), ffi->serverModel(), {}};
    const WindowPages& pages = window->pages();
    services.callHooks.refreshCurrentUser = [window] { refreshMainUser(*window); };
    if (pages.bumpMouse)
        services.callHooks.bumpMouse = [window, &pages](int dx, int dy) {
            return pages.bumpMouse(*window, dx, dy);
        };
    ObjectRegistry* objects = &window->objects();
    services.registerObject = [objects](const QString& tag, Observable<bool>* object) {
        // Owned by the page, which removes it when it goes.
        objects->put(std::shared_ptr<Observable<bool>>(object, [](Observable<bool>*) {}), tag);
    };
    services.unregisterObject = [objects](const QString& tag) { objects->remove<Observable<bool>>(tag); };
    services.dialogs = &homeWiring(*window).dialogs;
    HomeCoreCalls* core = ffi->homeCoreCalls();
    services.settingsTabKeys = [objects, core] {
        return DesktopSettingPage::tabKeyNames(DesktopSettingPage::tabKeys(*objects, *core));
    };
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
    if (!objects->isRegistered<PluginUiManager>())
        objects->put(std::make_shared<PluginUiManager>(), {}, true);
    services.plugins = &objects->find<PluginUiManager>();
    services.exitProcess = [](int code) { QCoreApplication::exit(code); };
    services.hostExecutable = hostExecutable();
    services.pricingUrl = QString::fromLatin1(kPricingUrl);
    return new DesktopHomePage(std::move(services));
}

void refreshMainUser(WindowContext& window)
{
    // The global bundle outlives every task of its user model.
    if (FFI* ffi = window.objects().tryFind<FFI>())
        runDetached(ffi->userModel().refreshCurrentUser(), QStringLiteral("Failed to refreshCurrentUser:"));
}

GlobalPeerLists* mainPeerLists(WindowContext& window)
{
    FFI* ffi = globalFfi(window);
    return ffi ? ffi->globalPeerLists() : nullptr;
}
