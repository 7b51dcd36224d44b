// Two starts of veskara-app: the second hands its link to the first and ends.
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr int kBoundMs = 20000;

// The channel is found the program's own way: in the (private, per-test) runtime folder.
QProcessEnvironment appEnvironment(const QString& home, const QString& runtime)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("VESKARA_CORE_HOME", home);
    env.insert("VESKARA_CORE_LIBRARY", TAVRIX_LIBRARY_PATH);
    env.remove("VESKARA_LINK_CHANNEL");
    env.insert("XDG_RUNTIME_DIR", runtime);
    return env;
}

// Reads the process's merged output until it holds `text` or the bound passes.
bool waitForOutput(QProcess& process, QByteArray& seen, const QByteArray& text)
{
    while (!seen.contains(text)) {
        if (!process.waitForReadyRead(kBoundMs))
            return false;
        seen += process.readAll();
    }
    return true;
}

TEST(SecondStart, HandsItsLinkToTheRunningInstanceAndEnds)
{
    QTemporaryDir home;
    QTemporaryDir runtime;
    ASSERT_TRUE(home.isValid() && runtime.isValid());
    const QString channel = runtime.path();

    QProcess first;
    first.setProcessEnvironment(appEnvironment(home.path(), channel));
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(VESKARA_APP_PATH, {});
    QByteArray seen;
    ASSERT_TRUE(waitForOutput(first, seen, "handled by uni links: false")) << seen.toStdString();

    QProcess second;
    second.setProcessEnvironment(appEnvironment(home.path(), channel));
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(VESKARA_APP_PATH, {"tavrix://file-transfer/5?password=hunter2"});
    ASSERT_TRUE(second.waitForFinished(kBoundMs));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_FALSE(second.readAll().contains("initializing FFI"));

    // The running instance opens a file-transfer window; the password never reaches the log.
    EXPECT_TRUE(waitForOutput(first, seen, "active window changed: {0, 1}")) << seen.toStdString();
    EXPECT_FALSE(seen.contains("hunter2"));
    first.terminate();
    EXPECT_TRUE(first.waitForFinished(kBoundMs));
}

} // namespace
