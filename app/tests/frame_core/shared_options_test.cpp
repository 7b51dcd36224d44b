/*
 * Checks that options written by one process are seen by another through the core's storage. The
 * test holds one side with OptionHelpers and starts a second program for the other side, reading
 * its printed line. Each write has ended before the other side reads, so the steps must stay in
 * this order.
 */
#include "generated_bridge/tavrix_impl.h"
#include "utils/option_helpers.h"

#include "core_fixture.h"

#include <gtest/gtest.h>

#include <QProcess>

namespace {

using testing_support::await;

class SharedOptionsTest : public CoreFixture {
protected:
    // Runs the second process with this test's core home; its printed line.
    static QString runPeer(const QStringList& arguments)
    {
        QProcess peer;
        peer.start(QString::fromUtf8(FRAME_CORE_OPTION_PEER), arguments);
        // A timeout is recorded but does not stop the function; the QProcess destructor then ends
        // a child that is still running.
        EXPECT_TRUE(peer.waitForFinished(20000)) << "the second process did not end";
        EXPECT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
        return QString::fromUtf8(peer.readAllStandardOutput()).trimmed();
    }
};

TEST_F(SharedOptionsTest, TwoProcessesSeeEachOthersOptions)
{
    start("main");
    const OptionHelpers options(*ffi);

    await(options.mainSetBoolOption("allow-remote-restart", true));
    EXPECT_EQ(runPeer({"get", "allow-remote-restart"}), R"(true "Y")");

    EXPECT_EQ(runPeer({"set", "enable-audio", "false"}), "stored");
    // The peer wrote false as "N"; reading it here shows that this process does not hold on to an
    // older value.
    EXPECT_FALSE(await(options.mainGetBoolOption("enable-audio")));
    EXPECT_EQ(ffi->ffiBind().mainGetOptionSync("enable-audio"), "N");

    EXPECT_EQ(runPeer({"set", "enable-audio", "true"}), "stored");
    EXPECT_TRUE(await(options.mainGetBoolOption("enable-audio")));
    EXPECT_EQ(ffi->ffiBind().mainGetOptionSync("enable-audio"), "") << "the plain build's default yes text";
}

} // namespace
