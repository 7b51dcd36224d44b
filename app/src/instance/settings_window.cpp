/*
 * Gives a window its settings page and the question asked before that page closes. Both work on
 * one WindowSettings object from the window's registry, so the close step sees the same unsaved
 * draft that the page edits. The page also needs the home calls of the FFI bundle, while the close
 * step needs only the window's core. Applying saved preferences can reload all windows through the
 * window manager.
 */
#include "instance/settings_window.h"

#include "common/dialog_services.h"
#include "common/object_registry.h"
#include "desktop/pages/desktop_setting_cards.h"
#include "desktop/pages/desktop_setting_page.h"
#include "instance/main_home_page.h"
#include "instance/tab_framework.h"
#include "instance/window_instance.h"
#include "models/ffi.h"
#include "models/home_core_calls.h"
#include "models/server_model.h"
#include "models/settings_draft_native.h"
#include "models/user_model.h"
#include "utils/tavrix_multi_window_manager.h"
#include "widgets/login.h"
#include "widgets/settings_save_bar.h"
#include "widgets/toast.h"

namespace {

constexpr const char* kPrivacyUrl = VESKARA_PRIVACY_URL;
constexpr const char* kWebsiteUrl = VESKARA_WEBSITE_URL;
constexpr const char* kOwnerNotice = VESKARA_OWNER_NOTICE;

// The window's draft with its core; one per window instance.
struct WindowSettings {
    // Dereferences the platform FFI unchecked; settingsOptions makes this object only after
    // testing it for null.
    explicit WindowSettings(WindowInstance& window)
        : core(*window.core().platformFFI()), draft(window.clock()), options(draft, core)
    {
    }
    // The order of these members matters: `options` is built over `draft` and `core`, so it must
    // be made after them and destroyed before them.
    TavrixSettingsCoreCalls core;
    SettingsDraft draft;
    SettingsOptions options;
};

WindowInstance& instanceOf(WindowContext& context)
{
    return dynamic_cast<WindowInstance&>(context);
}

// The returned function holds plain pointers to the window and its options, so it must not be
// called after the window is gone. The reload is handed on as a callback, and
// applySavedPreferences decides when it runs.
std::function<void()> applySaved(WindowInstance& window, SettingsOptions& options)
{
    WindowInstance* w = &window;
    SettingsOptions* o = &options;
    return [w, o] { o->applySavedPreferences([w] { w->tavrixWinManager().reloadAllWindows(); }); };
}

// Null means that there is no page for this key. The account tab needs the bundle for its user
// model and network, while the about tab gets by with the core and its fixed texts.
QWidget* makeTabPage(WindowInstance& window, FFI* ffi, SettingsOptions& options, SettingsTabKey key)
{
    const SettingsContext context{window.dialogServices(), &options, &myTheme(window)};
    switch (key) {
    case SettingsTabKey::account: {
        if (!ffi)
            return nullptr;
        WindowInstance* w = &window;
        UserModel* user = &ffi->userModel();
        return new AccountCard(context,
                               {*user, options.core(), ffi->network(), [w] { openMainLoginDialog(*w); },
                                [w, user] { logOutConfirmDialog(w->dialogManager(), *user); }});
    }
    case SettingsTabKey::about:
        return new AboutCard(context, options.core(),
                             {QString::fromUtf8(kPrivacyUrl), QString::fromUtf8(kWebsiteUrl),
                              QString::fromUtf8(kOwnerNotice)});
    default:
        // The other tabs come with their own work.
        return nullptr;
    }
}

QWidget* makeSettingsPage(WindowContext& context, const QString& initialPage)
{
    WindowInstance& window = instanceOf(context);
    SettingsOptions* options = settingsOptions(window);
    FFI* ffi = window.objects().tryFind<FFI>();
    HomeCoreCalls* home = ffi ? ffi->homeCoreCalls() : nullptr;
    // Having `home` implies that `ffi` is set, which is why `ffi` is used below without another
    // check.
    if (!options || !home)
        return nullptr;
    WindowInstance* w = &window;
    SettingsPageServices services{
        window.objects(),        DesktopSettingPage::tabKeys(window.objects(), *home),
        options->draft(),        window.dialogManager(),
        window.dialogServices(), window.stateGlobal(),
        window.clock()};
    services.theme = &myTheme(window);
    services.canBeBlocked = [home] { return home->canBeBlocked(); };
    // Asks through the page seam, so the settings page and the other users of that seam get the
    // same confirm step.
    services.confirmClose = [w] { return w->pages().settingsConfirmClose(*w); };
    services.makeTabPage = [w, ffi, options](SettingsTabKey key) {
        return makeTabPage(*w, ffi, *options, key);
    };
    ServerModel* server = &ffi->serverModel();
    services.saveBar.updatePasswordModel = [server] { return server->updatePasswordModel(); };
    // Notices from the save bar appear as toasts on the window's root overlay, for as long as the
    // save bar asks.
    services.saveBar.notice = [w](const QString& text, std::chrono::milliseconds duration) {
        ToastOptions toast;
        toast.duration = duration;
        showToast(w->dialogServices(), w->rootOverlay(), text, toast);
    };
    services.saveBar.applySavedPreferences = applySaved(window, *options);
    // A name that matches no tab opens the general tab.
    return new DesktopSettingPage(std::move(services),
                                  settingsTabKeyFromName(initialPage).value_or(SettingsTabKey::general));
}

QCoro::Task<bool> confirmClose(WindowContext& context)
{
    WindowInstance& window = instanceOf(context);
    SettingsOptions* options = settingsOptions(window);
    // Without a loaded core there is no draft and nothing to lose, so the close may go on.
    if (!options)
        co_return true;
    co_return co_await settingsConfirmClose(options->draft(), window.dialogManager(),
                                            applySaved(window, *options));
}

} // namespace

// A null result is not remembered: once the core is loaded, the next call makes the settings, and
// later calls return that same object.
SettingsOptions* settingsOptions(WindowContext& context)
{
    WindowInstance& window = instanceOf(context);
    if (auto* settings = window.objects().tryFind<WindowSettings>())
        return &settings->options;
    if (!window.core().platformFFI())
        return nullptr;
    return &window.objects().put(std::make_shared<WindowSettings>(window), {}, true).options;
}

void installSettings(WindowPages& pages)
{
    pages.settingsPage = makeSettingsPage;
    pages.settingsConfirmClose = confirmClose;
}
