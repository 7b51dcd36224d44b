/*
 * Takes one program start from its arguments to the end of the Qt event loop. A main-window start
 * first tries to listen for links; failing that, it offers its own link to the running instance
 * and ends at once if that is accepted. Any other start fills the page table and gives it to the
 * window process with a factory for window cores.
 */
#include "instance/app_main.h"

#include "common/links.h"
#include "instance/launch_dispatch.h"
#include "instance/main_home_page.h"
#include "instance/port_forward_window.h"
#include "instance/remote_window.h"
#include "instance/server_window.h"
#include "instance/settings_window.h"
#include "instance/tab_framework.h"
#include "instance/terminal_window.h"
#include "instance/window_process.h"
#include "native/platform_services.h"
#include "platform/link_channel.h"
#include "utils/platform_instance_core.h"

#include <QApplication>

namespace {

// A link is what the system passes as the first argument of a start it makes for one.
std::optional<QString> startLink(const QStringList& args)
{
    // Without arguments value(0) is an empty string, which fails the "://" test, so a plain start
    // has no link.
    const QString first = args.value(0);
    if (!first.contains(QLatin1String("://")) || !parseLink(first))
        return std::nullopt;
    return first;
}

} // namespace

int runVeskaraApp(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The window process decides when the program ends.
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList args = QApplication::arguments().mid(1);
    const LaunchPlan plan = dispatchLaunchArgs(args);

    LinkChannel links(LinkChannel::defaultServerName());
    // Stays null unless this process is the listener, so the window process gets a channel only
    // then. If listening and hand-over both fail, the start goes on as an ordinary main window.
    LinkChannel* delivered = nullptr;
    if (plan.kind == LaunchPlan::Kind::MainWindow) {
        const std::optional<QString> link = startLink(args);
        if (links.listen()) {
            delivered = &links;
            links.setInitialLink(link);
        } else if (link && links.handOver(*link)) {
            // The running instance opens it.
            return 0;
        }
    }

    // Declared before the window process and so destroyed after it, because the core factory holds
    // a reference to it.
    NativePlatformServices services;
    WindowPages pages;
    installTabFramework(pages);
    installRemoteWindow(pages);
    installPortForwardWindow(pages);
    installServerPage(pages);
    installSettings(pages);
    installTerminalWindow(pages);
    pages.homePage = makeMainHomePage;
    pages.setShiftDown = setMainShiftDown;
    pages.refreshCurrentUser = refreshMainUser;
    pages.loadAddressBookCaches = loadMainAddressBookCaches;
    WindowProcess process(
        pages,
        [&services](QObject* context, const LaunchPlan& instancePlan) -> std::unique_ptr<InstanceCore> {
            // desktopType may be unset, as for the install page; comparing an unset optional with
            // cm gives false.
            return std::make_unique<PlatformInstanceCore>(
                PlatformFFI::Instance{context, instancePlan.windowId,
                                      instancePlan.desktopType == DesktopType::cm, QString()},
                services);
        },
        delivered);
    process.startInstance(args);
    return QApplication::exec();
}
