// A second process of the application that reads or writes one boolean option through the core:
//   option_peer set <key> true|false     prints "stored"
//   option_peer get <key>                prints "true" or "false", a blank, and the stored text in quotes
#include "core/platform_ffi.h"
#include "generated_bridge/tavrix_impl.h"
#include "native/platform_services.h"
#include "utils/option_helpers.h"

#include <QCoreApplication>
#include <qcoro/qcorotask.h>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    const NativePlatformServices platform;
    QObject context;
    PlatformFFI ffi(PlatformFFI::Instance{&context, std::nullopt, false, {}}, platform);
    QCoro::waitFor(ffi.init(QStringLiteral("main")));
    const OptionHelpers options(ffi);
    const QString key = args[2];
    if (args[1] == QLatin1String("set") && args.size() == 4) {
        QCoro::waitFor(options.mainSetBoolOption(key, args[3] == QLatin1String("true")));
        std::printf("stored\n");
        return 0;
    }
    if (args[1] == QLatin1String("get")) {
        const bool value = QCoro::waitFor(options.mainGetBoolOption(key));
        const QString text = ffi.ffiBind().mainGetOptionSync(key);
        std::printf("%s \"%s\"\n", value ? "true" : "false", qPrintable(text));
        return 0;
    }
    return 2;
}
