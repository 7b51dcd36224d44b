// A "multi_window" start made from outside the running program ends at once.
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr int kBoundMs = 20000;

TEST(OutsideStart, MultiWindowArgumentsWithoutAWindowOfThisProcessEndAtOnceWithAnError)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    struct Row {
        const char* name;
        QStringList args;
        const char* why;
    };
    const Row rows[] = {
        {"id-never-given",
         {"multi_window", "3", R"({"type":1,"id":"123"})"},
         "window id 3 was not made by this process"},
        {"id-not-a-number", {"multi_window", "x", R"({"type":1})"}, "is not a number"},
        {"arguments-missing", {"multi_window"}, "is not a number"},
        {"type-0", {"multi_window", "1", R"({"type":0})"}, "type 0 starts no window"},
        {"malformed-json", {"multi_window", "1", "{"}, "parse error"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QProcess app;
        // Setting a process environment replaces the inherited one as a whole, so it starts as a
        // copy of the system's and only these three variables are changed.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("VESKARA_CORE_HOME", home.path());
        env.insert("VESKARA_CORE_LIBRARY", TAVRIX_LIBRARY_PATH);
        app.setProcessEnvironment(env);
        // Merged, so the texts below are found whether the program writes them to standard output
        // or to standard error.
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(VESKARA_APP_PATH, row.args);
        // Also false when the program could not be started. The assertion leaves the test, so
        // later rows do not run after a hang.
        ASSERT_TRUE(app.waitForFinished(kBoundMs));
        const QByteArray output = app.readAll();
        // An exit code has a meaning only after a normal exit.
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.exitCode(), 2) << output.toStdString();
        EXPECT_TRUE(output.contains("multi_window start refused")) << output.toStdString();
        EXPECT_TRUE(output.contains(row.why)) << output.toStdString();
        // The refusal has to come before the program logs this step.
        EXPECT_FALSE(output.contains("initializing FFI")) << output.toStdString();
    }
}

} // namespace
