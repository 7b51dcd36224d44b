// The widgets of the remote paint benchmark need a QApplication.
#include <QApplication>

int runRemotePaintBench(int argc, char** argv);

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    return runRemotePaintBench(argc, argv);
}
