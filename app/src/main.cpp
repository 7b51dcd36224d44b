// Interim start-up: opens the core through the bindings, asks it a few things, prints the answers
// and exits. The windows take this over.
#include "generated_bridge/core_call_error.h"
#include "generated_bridge/tavrix_impl.h"
#include "generated_bridge/tavrix_library.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

#include <exception>

namespace {

QCoro::Task<int> askTheCore(TavrixImpl& core)
{
    QTextStream out(stdout);
    try {
        out << "app name: " << core.mainGetAppNameSync() << Qt::endl;
        out << "version: " << co_await core.mainGetVersion() << Qt::endl;
        out << "build date: " << co_await core.mainGetBuildDate() << Qt::endl;
        const QString key = QStringLiteral("custom-rendezvous-server");
        out << "option " << key << ": \"" << co_await core.mainGetOption(key) << "\"" << Qt::endl;
    } catch (const CoreCallError& error) {
        QTextStream(stderr) << "core call failed: " << error.toString() << Qt::endl;
        co_return 1;
    } catch (const std::exception& error) {
        QTextStream(stderr) << "core call failed: " << error.what() << Qt::endl;
        co_return 1;
    }
    co_return 0;
}

QCoro::Task<> run(QCoreApplication& app, TavrixImpl& core, int& exitCode)
{
    exitCode = co_await askTheCore(core);
    app.exit(exitCode);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TavrixLibrary library;
    if (!library.load()) {
        QTextStream(stderr) << "cannot open the core library " << library.path() << ": " << library.errorString()
                            << Qt::endl;
        return 1;
    }
    QObject window;
    TavrixImpl core(library, &window);
    int exitCode = 1;
    QTimer::singleShot(0, &window, [&] { run(app, core, exitCode); });
    app.exec();
    return exitCode;
}
