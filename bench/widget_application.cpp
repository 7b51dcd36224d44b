// The widget application a benchmark with windows needs, made apart from code that knows the
// session models (the windowing headers name a type of their own "Display").
#include <QApplication>

#include <memory>

std::unique_ptr<QCoreApplication> makeWidgetApplication(int& argc, char** argv)
{
    return std::make_unique<QApplication>(argc, argv);
}
