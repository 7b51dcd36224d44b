// The fetcher's pending reads on a hand-driven clock: time-outs, refusals, stale timers and routing.
#include "async_test_helper.h"
#include "log_capture.h"
#include "manual_clock.h"

#include "common/object_registry.h"
#include "generated_bridge/task_cancelled.h"
#include "models/file_fetcher.h"
#include "models/job_controller.h"
#include "models/job_result_listener.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The outcome of a read started and left running.
template <typename T> struct Outcome {
    bool done = false;
    std::optional<T> value;
    QString error;
    bool cancelled = false;
};

// Runs the read in a wrapper coroutine and returns while it may still be waiting. The function and
// the outcome are passed as parameters by value, so both live in the coroutine frame after this
// call has ended and its task handle is gone.
template <typename T> std::shared_ptr<Outcome<T>> start(std::function<QCoro::Task<T>()> read)
{
    auto outcome = std::make_shared<Outcome<T>>();
    auto wrapper = [](std::function<QCoro::Task<T>()> make,
                      std::shared_ptr<Outcome<T>> out) -> QCoro::Task<> {
        try {
            out->value.emplace(co_await make());
        } catch (const std::exception& error) {
            // A failed read leaves its message here and no value, so tests tell the endings apart
            // by which field is set.
            out->error = QString::fromUtf8(error.what());
        } catch (const TaskCancelled&) {
            // Cancellation is kept apart from failure: it sets this flag and leaves the error text
            // empty.
            out->cancelled = true;
        }
        // Reached after a value, an error or a cancellation alike, so done alone doesn't mean
        // success.
        out->done = true;
    };
    auto running = wrapper(std::move(read), outcome);
    // Lets a read that ends at once, such as a refused one, fill its outcome before the caller
    // looks at it.
    testing_support::drainEvents();
    return outcome;
}

// One listing answer with a single entry. The id picks between a job's listing and a plain read
// (0), and the entry's name lets a test tell which answer reached it.
QString listingText(int id, const char* path, const char* name = "f")
{
    return QString::fromStdString(
        Json{{"id", id},
             {"path", path},
             {"entries",
              Json::array({Json{{"entry_type", 4}, {"modified_time", 1}, {"name", name}, {"size", 3}}})}}
            .dump());
}

// The side is handed over as text. Tests pass nullopt in its place to show that an answer without
// a side completes nothing.
const std::optional<QString> kRemote = QStringLiteral("false");

class FileFetcherTest : public testing::Test {
protected:
    std::shared_ptr<Outcome<FileDirectory>> read(const QString& path)
    {
        // The path is captured by value because the wrapper coroutine keeps this function beyond
        // the call.
        return start<FileDirectory>([this, path] { return fetcher.registerReadTask(path); });
    }
    void advance(std::chrono::milliseconds step)
    {
        // Moving the clock fires the timers that are due; the drain then lets the waiting
        // coroutine resume, so checks right after see the result.
        clock.advance(step);
        testing_support::drainEvents();
    }

    // Declared before the fetcher, which holds its address: members are destroyed in reverse
    // order, so the clock outlives the fetcher.
    ManualClock clock;
    FileFetcher fetcher{[] { return QUuid(); }, [] { return nullptr; }, &clock};
};

} // namespace

TEST_F(FileFetcherTest, AnUnansweredReadTimesOutAndALateAnswerCompletesNothing)
{
    const auto pending = read("/a");
    // The limit is 2000 ms: nothing has happened at 1999, and the next millisecond ends the read.
    advance(1999ms);
    EXPECT_FALSE(pending->done);
    advance(1ms);
    ASSERT_TRUE(pending->done);
    EXPECT_EQ(pending->error, "Failed to read dir, timeout");
    // The key was dropped with the time-out, so this answer finds no read and leaves the pending
    // count at zero.
    fetcher.tryCompleteTask(listingText(0, "/a"), kRemote);
    EXPECT_EQ(fetcher.pendingCount(), 0u);
}

TEST_F(FileFetcherTest, ASecondReadOfAPendingKeyIsRefusedAndOneAnswerCompletesTheFirst)
{
    const auto first = read("/a");
    // The path is the key while a read is pending. The refusal goes to the newcomer and leaves the
    // first read waiting.
    const auto second = read("/a");
    ASSERT_TRUE(second->done);
    EXPECT_EQ(second->error, "Failed to registerReadTask, already have same read job");
    fetcher.tryCompleteTask(listingText(0, "/a", "only"), kRemote);
    testing_support::drainEvents();
    ASSERT_TRUE(first->done);
    ASSERT_TRUE(first->value);
    EXPECT_EQ(first->value->entries.at(0)->name, "only");
}

TEST_F(FileFetcherTest, AStaleTimerNeverFailsANewerReadOfTheSameKey)
{
    // Timeline: this read would time out at 2000 ms but is answered at 1500. The second starts at
    // 1500, so its own limit is 3500. The clock then stands at 2100, past the first limit, and
    // finally at exactly 3500.
    const auto first = read("/a");
    advance(1500ms);
    fetcher.tryCompleteTask(listingText(0, "/a"), kRemote);
    testing_support::drainEvents();
    ASSERT_TRUE(first->value);
    const auto second = read("/a");
    advance(600ms); // the first read's timer fires here
    EXPECT_FALSE(second->done);
    advance(1400ms);
    ASSERT_TRUE(second->done);
    EXPECT_EQ(second->error, "Failed to read dir, timeout");
}

TEST_F(FileFetcherTest, ListingsRouteByPathOrJobIdAndBadOnesAreLogged)
{
    const auto plain = read("/a");
    // A recursive read is keyed by job id, here 7, and a second one with the same id is refused
    // like a repeated path.
    const auto removal = start<FileDirectory>([this] { return fetcher.registerReadRecursiveTask(7); });
    const auto refused = start<FileDirectory>([this] { return fetcher.registerReadRecursiveTask(7); });
    EXPECT_EQ(refused->error, "Failed to registerRemoveTask, already have same ReadRecursive job");

    LogCapture log;
    fetcher.tryCompleteTask(listingText(0, ""), kRemote);        // an empty path completes nothing
    fetcher.tryCompleteTask(listingText(0, "/other"), kRemote);  // another path: nothing
    fetcher.tryCompleteTask(std::nullopt, kRemote);              // no value
    fetcher.tryCompleteTask(listingText(0, "/a"), std::nullopt); // no side
    // Path and id would match the plain read, but the entry type is a floating-point number where
    // an integer is needed, so the whole listing is rejected and the read stays pending.
    fetcher.tryCompleteTask(QStringLiteral(R"({"id": 0, "path": "/a", "entries": [{"entry_type": 1.0}]})"),
                            kRemote);
    EXPECT_TRUE(log.contains("tryCompleteJob err: "));
    testing_support::drainEvents();
    EXPECT_FALSE(plain->done);
    EXPECT_FALSE(removal->done);

    // Both the id of the removal and the path of the plain read match; the non-zero id decides.
    fetcher.tryCompleteTask(listingText(7, "/a", "under-job"), kRemote);
    testing_support::drainEvents();
    ASSERT_TRUE(removal->value);
    EXPECT_EQ(removal->value->entries.at(0)->name, "under-job");
    EXPECT_FALSE(plain->done) << "a job's listing never completes the plain read of its path";
    // The clock hasn't moved since the plain read began, so two seconds bring it exactly to its
    // limit: the rejected answers neither ended nor extended it.
    advance(2s);
    EXPECT_EQ(plain->error, "Failed to read dir, timeout");
}

TEST_F(FileFetcherTest, AJobErrorFailsItsRemovalListing)
{
    const auto removal = start<FileDirectory>([this] { return fetcher.registerReadRecursiveTask(3); });
    // An error for job 4 must leave job 3 waiting; otherwise the text checked below would be
    // "other".
    fetcher.tryCompleteRecursiveTaskWithError(4, "other");
    fetcher.tryCompleteRecursiveTaskWithError(3, "Unknown error");
    testing_support::drainEvents();
    ASSERT_TRUE(removal->done);
    EXPECT_EQ(removal->error, "Unknown error");
}

TEST_F(FileFetcherTest, EmptyDirectoriesCompleteByPathAndNeedTheSide)
{
    const auto pending =
        start<std::vector<FileDirectory>>([this] { return fetcher.registerReadEmptyDirsTask("/a"); });
    // The inner listing is parsed back into an object first, since the array must hold listings
    // and not their texts.
    const QString value = QString::fromStdString(
        Json{{"path", "/a"}, {"empty_dirs", Json::array({Json::parse(listingText(0, "/a/e").toStdString())})}}
            .dump());
    // The same value is sent twice. Only the missing side can explain why the first call completes
    // nothing.
    fetcher.tryCompleteEmptyDirsTask(value, std::nullopt);
    testing_support::drainEvents();
    EXPECT_FALSE(pending->done);
    fetcher.tryCompleteEmptyDirsTask(value, kRemote);
    testing_support::drainEvents();
    ASSERT_TRUE(pending->value);
    EXPECT_EQ(pending->value->at(0).path, "/a/e");

    const auto late =
        start<std::vector<FileDirectory>>([this] { return fetcher.registerReadEmptyDirsTask("/b"); });
    advance(2s);
    EXPECT_EQ(late->error, "Failed to read empty dirs, timeout");
}

TEST(FileFetcherLifetimeTest, ReadsOfAGoneFetcherEndQuietly)
{
    ManualClock clock;
    // Held by pointer so that the test can destroy it while a read is still waiting.
    auto fetcher = std::make_unique<FileFetcher>([] { return QUuid(); }, [] { return nullptr; }, &clock);
    const auto pending = start<FileDirectory>([&] { return fetcher->registerReadTask("/a"); });
    fetcher.reset();
    testing_support::drainEvents();
    EXPECT_TRUE(pending->cancelled);
    // The read's timer goes with the fetcher, so none is left to fire into a destroyed object.
    EXPECT_EQ(clock.pendingCount(), 0u);
    const auto noCore = start<FileDirectory>([] {
        // Static, because both objects must outlive this function, which returns the task before
        // it has been awaited.
        static ManualClock otherClock;
        static FileFetcher bare([] { return QUuid(); }, [] { return nullptr; }, &otherClock);
        return bare.fetchDirectory("/a", false, false);
    });
    EXPECT_EQ(noCore->error, "no core binding");
}

TEST(JobResultListenerTest, OneWaitAtATimeEndedByAResultOrAfterFiveSeconds)
{
    ManualClock clock;
    JobResultListener listener(clock);
    // A result without a waiter is dropped, not kept: the wait started next is still open after
    // its start.
    listener.complete(Json{{"id", "0"}}); // nobody waits: nothing
    const auto first = start<Json>([&] { return listener.start(); });
    const auto second = start<Json>([&] { return listener.start(); });
    EXPECT_EQ(second->error, "Already start listen");
    EXPECT_FALSE(first->done);
    listener.complete(Json{{"id", "3"}});
    testing_support::drainEvents();
    ASSERT_TRUE(first->value);
    EXPECT_EQ(first->value->at("id"), "3");
    EXPECT_EQ(clock.pendingCount(), 0u) << "the result cancels the timer";

    const auto late = start<Json>([&] { return listener.start(); });
    // The limit is 5000 ms, tested one millisecond before and exactly at it. That this wait could
    // start at all shows that the finished one freed the listener.
    clock.advance(std::chrono::milliseconds(4999));
    testing_support::drainEvents();
    EXPECT_FALSE(late->done);
    clock.advance(std::chrono::milliseconds(1));
    testing_support::drainEvents();
    EXPECT_EQ(late->error, "Time out");
    EXPECT_FALSE(listener.running());
}

TEST(JobIdTest, OnePerWindowWithACounterWhenTheCoreGivesNone)
{
    ObjectRegistry registry;
    ObjectRegistry otherWindow;
    LogCapture log;
    JobID& ids = JobID::of(registry);
    EXPECT_EQ(&ids, &JobID::of(registry));
    // Without a core the counter starts at 1. It belongs to the registry's one JobID object, so
    // the second window begins at 1 again.
    EXPECT_EQ(ids.next(nullptr), 1);
    EXPECT_EQ(JobID::of(registry).next(nullptr), 2);
    EXPECT_EQ(JobID::of(otherWindow).next(nullptr), 1);
    EXPECT_TRUE(log.contains("Failed to get transfer job id: "));
}

TEST(JobTableTest, GetJobFindsTheFirstRowOfAnId)
{
    ManualClock clock;
    JobController controller(clock);
    int notified = 0;
    controller.jobTable().listen([&] { ++notified; });
    controller.jobTable().append(JobProgress{.id = 4});
    controller.jobTable().append(JobProgress{.id = 9});
    controller.jobTable().append(JobProgress{.id = 4});
    // The result is a row index, not an id: id 4 sits in rows 0 and 2 and gives 0, id 9 gives 1,
    // and an unknown id gives -1.
    EXPECT_EQ(controller.getJob(4), 0);
    EXPECT_EQ(controller.getJob(9), 1);
    EXPECT_EQ(controller.getJob(5), -1);
    EXPECT_EQ(notified, 3);
    EXPECT_EQ(jobStateText(JobState::inProgress), "JobState.inProgress");
    EXPECT_EQ(jobTypeText(JobType::deleteDir), "JobType.deleteDir");
}
