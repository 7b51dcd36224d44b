#include "instance/main_home_page.h"

#include "desktop/pages/desktop_home_page.h"
#include "desktop/pages/desktop_tab_page.h"
#include "instance/tab_framework.h"
#include "instance/window_instance.h"
#include "models/core/platform_ffi.h"
#include "models/global_peer_lists.h"
#include "models/server_model.h"
#include "models/tavrix_home_core_calls.h"

#include <QCoreApplication>
#include <QDir>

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
    return new DesktopHomePage(std::move(services));
}

GlobalPeerLists* mainPeerLists(WindowContext& window)
{
    HomeModels* models = homeModels(window);
    return models ? &models->peerLists : nullptr;
}
