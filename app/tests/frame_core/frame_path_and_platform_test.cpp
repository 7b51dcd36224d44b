/*
 * Checks small pieces that need no running core: the view over a frame buffer, the Windows build
 * number taken from an environment variable, the size check in rtlGetVersion, and the queue that
 * serialises requests per URL. The frame tests pass a fake function in place of the core's and
 * compare results with the globals it shares with them. The version test changes the process
 * environment and restores it at its end. The queue test starts coroutines and steers their order
 * by holding and dropping a turn.
 */
#include "core/platform_ffi.h"
#include "native/platform_services.h"
#include "native/win_version.h"
#include "utils/core_http_queue.h"

#include "async_test_helper.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <array>

namespace {

// The core's side of the raw frame function: one display with a buffer, and what it was asked.
std::array<uint8_t, 8> g_frame{1, 2, 3, 4, 5, 6, 7, 8};
std::string g_askedSession;

// Only display 0 has a buffer. Another number gives null, which is how the tests reach the case of
// a display without a frame.
const uint8_t* fakeGetRgba(const char* sessionId, int32_t display)
{
    // Copied into a std::string, so the test can compare the text after the caller's own string is
    // gone.
    g_askedSession = sessionId;
    return display == 0 ? g_frame.data() : nullptr;
}

TEST(FrameView, ViewsTheCoresBufferInPlace)
{
    const QUuid session = QUuid::createUuid();
    const auto view = PlatformFFI::viewRgba(&fakeGetRgba, session, 0, 8);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->data(), g_frame.data()) << "the view must not copy";
    EXPECT_EQ(view->size(), 8u);
    EXPECT_EQ(g_askedSession, session.toString(QUuid::WithoutBraces).toStdString());

    const auto empty = PlatformFFI::viewRgba(&fakeGetRgba, session, 0, 0);
    ASSERT_TRUE(empty) << "length 0 over a present buffer is an empty view, not none";
    EXPECT_TRUE(empty->empty());
}

TEST(FrameView, NoFunctionOrNoBufferGivesNoneAndABadLengthFails)
{
    const QUuid session = QUuid::createUuid();
    EXPECT_FALSE(PlatformFFI::viewRgba(nullptr, session, 0, 8));
    EXPECT_FALSE(PlatformFFI::viewRgba(&fakeGetRgba, session, 1, 8));
    // The largest length is itself accepted. Nothing here reads through the view, so it does not
    // matter that g_frame holds just 8 bytes.
    EXPECT_NO_THROW(PlatformFFI::viewRgba(&fakeGetRgba, session, 0, PlatformFFI::kMaxRgbaLength));
    try {
        PlatformFFI::viewRgba(&fakeGetRgba, session, 0, PlatformFFI::kMaxRgbaLength + 1);
        ADD_FAILURE() << "no failure";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "length must be in the range [0, 4611686018427387903].");
    }
}

TEST(WindowsVersion, BuildNumberComesFromTheEnvironmentSetting)
{
    // qgetenv gives an empty array for both an unset and an empty variable, so wasSet is kept to
    // tell them apart when restoring.
    const QByteArray saved = qgetenv(kWindowsBuildVariable);
    const bool wasSet = qEnvironmentVariableIsSet(kWindowsBuildVariable);
    const NativePlatformServices platform;
    const struct {
        const char* value;
        uint32_t build;
    } rows[] = {{"7601", 7601}, {"19045", 19045}, {"22631", 22631}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        qputenv(kWindowsBuildVariable, row.value);
        EXPECT_EQ(platform.windowsBuildNumber(), row.build);
    }
    qunsetenv(kWindowsBuildVariable);
    EXPECT_EQ(platform.windowsBuildNumber(), kDefaultWindowsBuild);
    // The default is for an unset variable; text that is not a number throws instead.
    qputenv(kWindowsBuildVariable, "eleven");
    EXPECT_THROW(platform.windowsBuildNumber(), std::runtime_error);

    OsVersionInfoEx wrongSize{};
    wrongSize.dwOSVersionInfoSize = 12;
    EXPECT_NE(rtlGetVersion(&wrongSize), 0);

    if (wasSet)
        qputenv(kWindowsBuildVariable, saved);
    else
        qunsetenv(kWindowsBuildVariable);
}

TEST(CoreHttpQueue, LetsOneRequestPerUrlInAtATimeInArrivalOrder)
{
    CoreHttpQueue queue;
    QStringList log;
    // The turn lives in the coroutine's frame, so the URL is given back when the coroutine ends,
    // after its label is logged.
    auto hold = [&](QString url, QString label) -> QCoro::Task<void> {
        const CoreHttpQueue::Turn turn = co_await queue.acquire(url);
        log << label;
    };
    // Kept outside the coroutine that acquires it, so "u1" stays taken until the test resets it.
    std::optional<CoreHttpQueue::Turn> first;
    auto takeFirst = [&]() -> QCoro::Task<void> { first.emplace(co_await queue.acquire("u1")); };
    testing_support::await(takeFirst());

    // QCoro tasks start at once: both calls run up to acquire and queue there, second before
    // third.
    auto second = hold("u1", "second");
    auto third = hold("u1", "third");
    auto other = hold("u2", "other url");
    testing_support::await(std::move(other));
    EXPECT_EQ(log, QStringList{"other url"}) << "another URL does not wait";

    first.reset();
    testing_support::await(std::move(second));
    testing_support::await(std::move(third));
    EXPECT_EQ(log, (QStringList{"other url", "second", "third"}));
    EXPECT_FALSE(queue.isBusy("u1"));
}

} // namespace
