/*
 * Fills the main window with a tab bar whose Home tab is made together with the controller and
 * whose Settings tab is added on request. The controller and a copy of the page factories are kept
 * in the window's object registry, so a later build of the page finds the same controller with its
 * open tabs. onAddSetting() gets only the services and looks both up there, so controllerOf() has
 * to run first. Closing the Settings tab goes through a coroutine, because the confirmation may
 * take time.
 */
#include "desktop/pages/desktop_tab_page.h"

#include "common/app_assets.h"
#include "common/frame_core_calls.h"
#include "common/object_registry.h"
#include "common/state_global.h"
#include "common/svg_color.h"
#include "common/tabbar_glyphs.h"
#include "desktop/widgets/action_icon.h"
#include "desktop/widgets/desktop_tab.h"
#include "desktop/widgets/desktop_tab_services.h"
#include "models/desktop_tab_controller.h"
#include "models/my_theme.h"
#include "platform/native_window_manager.h"
#include "platform/window_frame.h"
#include "utils/detached_task.h"
#include "utils/window_geometry.h"

#include <QDebug>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// `name` is the bare file name: "home_sharp" becomes assets/icons/home_sharp.svg, rendered at 36
// by 36.
QIcon svgIcon(const char* name)
{
    return QIcon(
        renderSvg(assetPath(QStringLiteral("assets/icons/%1.svg").arg(QLatin1String(name))), QSize(36, 36)));
}

QWidget* pageOrEmpty(QWidget* page)
{
    // A page of another area that is not there yet: an empty page on the theme's background.
    return page ? page : new QWidget;
}

// `services` is read only before the wait. The controller is used after it and may be gone by
// then, hence the QPointer.
QCoro::Task<> closeSettings(DesktopTabServices* services, QPointer<DesktopTabController> controller)
{
    bool closing = true;
    if (services->confirmClose) {
        // The copy lives in the coroutine's frame, so the callable stays alive until its task
        // ends, even if the services' member is replaced meanwhile.
        const auto confirm = services->confirmClose;
        closing = co_await confirm();
    }
    // Without a confirmClose function `closing` stays true and the tab closes unasked; a refusal
    // leaves it open.
    if (closing && controller)
        controller->closeBy(QString::fromLatin1(DesktopTabPage::kSettingsKey));
}

} // namespace

std::shared_ptr<DesktopTabController> DesktopTabPage::controllerOf(DesktopTabServices& services,
                                                                   const DesktopTabPageContent& content)
{
    // From the second build on the call ends here, so the `content` passed then is ignored and the
    // first one stays registered.
    if (auto existing = services.objects.findShared<DesktopTabController>())
        return existing;
    FrameCoreCalls* core = &services.core;
    auto controller = std::make_shared<DesktopTabController>(
        DesktopTabType::main, services.clock,
        DesktopTabController::BuildFlags{[core] { return core->isIncomingOnly(); },
                                         [core] { return core->isOutgoingOnly(); }});
    // Reached only when the controller is made, and before the Home page is built.
    if (content.remoteCountInit)
        content.remoteCountInit();
    // Found by its type, and kept for the window's life.
    services.objects.put(controller, {}, true);
    services.objects.put(std::make_shared<DesktopTabPageContent>(content), {}, true);

    TabInfo home;
    home.key = QString::fromLatin1(kHomeKey);
    home.label = home.key;
    home.selectedIcon = svgIcon("home_sharp");
    home.unselectedIcon = svgIcon("home_outlined");
    home.closable = false;
    // The next line dereferences the page's widget, so a missing factory or a null page must
    // become an empty widget first.
    home.page = TabPage(pageOrEmpty(content.homePage ? content.homePage() : nullptr));
    home.page.widget()->setObjectName(QString::fromLatin1(kHomeKey));
    // onSelected is assigned only further down, so adding Home does not resize the window through
    // it.
    controller->add(std::move(home));

    if (core->isIncomingOnly()) {
        NativeWindowManager* window = &services.window;
        StateGlobal* state = &services.state; // the home size the home page keeps for this window
        // An incoming-only window changes its size with the selected tab: fixed on Home, resizable
        // on every other key. The closure holds plain pointers, so window and state must outlive
        // the controller.
        controller->onSelected = [window, state](const QString& key) {
            if (key == QLatin1String(kHomeKey)) {
                window->setSize(state->getIncomingOnlyHomeSize());
                window->setResizable(false);
            } else {
                window->setSize(WindowGeometry::getIncomingOnlySettingsSize());
                window->setResizable(true);
            }
        };
    }
    return controller;
}

void DesktopTabPage::onAddSetting(DesktopTabServices& services, const QString& initialPage)
{
    try {
        const auto* registered = services.objects.tryFind<DesktopTabPageContent>();
        // With nothing registered, the default content has no settingsPage and the tab opens with
        // an empty page.
        const DesktopTabPageContent content = registered ? *registered : DesktopTabPageContent{};
        DesktopTabController& found = services.objects.find<DesktopTabController>();
        QPointer<DesktopTabController> controller(&found);
        if (found.indexOf(QString::fromLatin1(kSettingsKey)) >= 0) {
            // `initialPage` has no effect on this path.
            found.jumpToByKey(QString::fromLatin1(kSettingsKey));
            return;
        }
        TabInfo settings;
        settings.key = QString::fromLatin1(kSettingsKey);
        settings.label = settings.key;
        settings.selectedIcon = svgIcon("build_sharp");
        settings.unselectedIcon = svgIcon("build_outlined");
        settings.closable = true;
        DesktopTabServices* shared = &services;
        // The controller holds this tab, so a shared pointer in the closure would keep the
        // controller alive through itself; the QPointer does not.
        settings.onClose = [shared, controller] {
            runDetached(closeSettings(shared, controller), QStringLiteral("Failed to close the settings:"));
        };
        settings.page =
            TabPage(pageOrEmpty(content.settingsPage ? content.settingsPage(initialPage) : nullptr));
        settings.page.widget()->setObjectName(QString::fromLatin1(kSettingsKey));
        found.add(std::move(settings));
    } catch (const std::exception& e) {
        // This is called straight from a button's click, so a failure is logged here and does not
        // travel on into the event loop.
        qWarning().noquote() << e.what() << "- while opening the settings tab";
    }
}

DesktopTabPage::DesktopTabPage(DesktopTabServices& services, DesktopTabPageContent content, QWidget* parent)
    : QWidget(parent)
{
    // The window itself is transparent where a page draws its own frame: the page paints the background.
    setAutoFillBackground(true);
    MyTheme* theme = &services.theme;
    const auto paintBackground = [this, theme] {
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, theme->theme().scaffoldBackground);
        setPalette(palette);
    };
    paintBackground();
    // With the page as context, the connection ends when the page is destroyed, although the theme
    // lives on.
    connect(theme, &MyTheme::changed, this, paintBackground);
    std::shared_ptr<DesktopTabController> controller = controllerOf(services, content);
    DesktopTabOptions options;
    const bool hideSettings = services.core.isIncomingOnly() || services.core.isDisableSettings();
    DesktopTabServices* shared = &services;
    // The button is made even when settings are hidden, so m_settingsButton is set once the tail
    // is built; until then it is null.
    options.tail = [this, shared, hideSettings]() -> QWidget* {
        auto* button = new ActionIcon({shared->translate(QStringLiteral("Settings")),
                                       tabbarGlyphAsset(tabbar_glyph::kSettings),
                                       [shared] { onAddSetting(*shared); },
                                       {},
                                       false,
                                       12,
                                       27},
                                      shared->theme);
        button->setVisible(!hideSettings);
        m_settingsButton = button;
        return button;
    };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_tab = new DesktopTab(services, std::move(controller), std::move(options), this);
    column->addWidget(m_tab);
    // In compatible UI mode the system frame resizes the window.
    if (services.compatibleUiMode && services.frame)
        services.frame->setResizeEdgeSize(0);
}
