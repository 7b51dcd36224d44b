// Test entry with a Qt application object, so event loops, timers and (offscreen) widgets work.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv)
{
    // Headless also while the test list is read, where the test environment is not set.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Windows of a test come and go; the application stays until the tests end.
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
