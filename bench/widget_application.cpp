// The widget application a benchmark with windows needs, made apart from code that knows the
// session models (the windowing headers name a type of their own "Display").
#include <QApplication>
#include <QLoggingCategory>

#include <memory>

std::unique_ptr<QCoreApplication> makeWidgetApplication(int& argc, char** argv)
{
    return std::make_unique<QApplication>(argc, argv);
}

std::unique_ptr<QCoreApplication> makeOffscreenWidgetApplication(int& argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    auto app = makeWidgetApplication(argc, argv);
    qSetMessagePattern(QString());
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    return app;
}
