// The job table's events, batches, status texts and the one-way tip, without a core.
#include "async_test_helper.h"
#include "log_capture.h"
#include "manual_clock.h"

#include "models/job_controller.h"

#include <gtest/gtest.h>

namespace {

JobProgress row(JobType type, int id, JobState state = JobState::inProgress)
{
    return JobProgress{.type = type, .state = state, .id = id};
}

// A controller with a settable time and predictable job ids. The hooks capture this object's
// address, so an instance must stay where it was built.
struct Fixture {
    explicit Fixture(JobControllerHooks hooks = {}) : controller(clock, withClock(std::move(hooks))) {}
    JobControllerHooks withClock(JobControllerHooks hooks)
    {
        // Set last, so time and ids come from the fixture even if the caller filled these hooks;
        // the others, such as msgBox, pass through.
        hooks.nowMs = [this] { return now; };
        hooks.nextJobId = [this] { return ++lastId; };
        return hooks;
    }
    std::optional<bool> done(const Json& event) { return testing_support::await(controller.jobDone(event)); }
    JobProgress& at(std::size_t index) { return controller.jobTable().rows().at(index); }

    // The order of these members matters: the controller is built last, from hooks that read the
    // time and the id counter and from the clock, so all three must already exist.
    qint64 now = 1000;
    int lastId = 100;
    ManualClock clock;
    JobController controller;
};

} // namespace

TEST(JobControllerTest, EventsActOnTheFirstRowOfTheirId)
{
    struct Case {
        const char* what;
        JobProgress row;
        const char* handler; // "progress", "done" or "error"
        Json event;
        JobState state;
        int fileNum;
        const char* err;
        // Stays empty for the progress and error handlers, which answer nothing; the comparison
        // below then expects an empty value too.
        std::optional<bool> refresh; // of "done"
        const char* logged;
    };
    // Event numbers arrive as texts, and a bare number makes the progress event fail as a whole.
    // File numbers count from 0: with three entries, a folder removal is unfinished at "1" and
    // done at "2", and only then asks for a refresh. An unknown or non-decimal id changes no row
    // but still asks for one. The word "skipped" ends a transfer as done, and a missing word is
    // stored as the text "null".
    const Case cases[] = {
        {"progress",
         row(JobType::transfer, 4),
         "progress",
         Json{{"id", "4"}, {"file_num", "2"}, {"speed", "1.5"}, {"finished_size", "30"}},
         JobState::inProgress,
         2,
         "",
         {},
         ""},
        {"progress with a number, not a text",
         row(JobType::transfer, 4),
         "progress",
         Json{{"id", "4"}, {"file_num", 2}, {"speed", "1"}, {"finished_size", "3"}},
         JobState::inProgress,
         0,
         "",
         {},
         "Failed to tryUpdateJobProgress, evt: "},
        {"transfer done", row(JobType::transfer, 4), "done",
         Json{{"id", "4"}, {"file_num", "3"}, {"speed", "2"}}, JobState::done, 3, "", true, ""},
        {"transfer done without file_num", row(JobType::transfer, 4), "done", Json{{"id", "4"}},
         JobState::done, 0, "", true, ""},
        {"done of an unknown id", row(JobType::transfer, 4), "done", Json{{"id", "9"}}, JobState::inProgress,
         0, "", true, ""},
        {"done with a non-decimal id", row(JobType::transfer, 4), "done", Json{{"id", "0x4"}},
         JobState::inProgress, 0, "", true, ""},
        {"folder removal, not its last file", row(JobType::deleteDir, 7, JobState::none), "done",
         Json{{"id", "7"}, {"file_num", "1"}}, JobState::none, 1, "", false, ""},
        {"folder removal, its last file", row(JobType::deleteDir, 7, JobState::none), "done",
         Json{{"id", "7"}, {"file_num", "2"}}, JobState::done, 2, "", true, ""},
        {"file removal done", row(JobType::deleteFile, 8, JobState::none), "done", Json{{"id", "8"}},
         JobState::done, 0, "", true, ""},
        {"transfer error",
         row(JobType::transfer, 4),
         "error",
         Json{{"id", "4"}, {"err", "io"}, {"file_num", "1"}},
         JobState::error,
         1,
         "io",
         {},
         "jobError "},
        {"skipped",
         row(JobType::transfer, 4),
         "error",
         Json{{"id", "4"}, {"err", "skipped"}, {"file_num", "0"}},
         JobState::done,
         0,
         "skipped",
         {},
         ""},
        {"missing word",
         row(JobType::transfer, 4),
         "error",
         Json{{"id", "4"}, {"file_num", "0"}},
         JobState::error,
         0,
         "null",
         {},
         ""},
        {"error without an id",
         row(JobType::transfer, 4),
         "error",
         Json{{"err", "io"}},
         JobState::inProgress,
         0,
         "",
         {},
         "Ignore job error with invalid id: "},
        {"error without file_num",
         row(JobType::transfer, 4),
         "error",
         Json{{"id", "4"}, {"err", "io"}},
         JobState::error,
         0,
         "io",
         {},
         "jobError: no file_num"},
    };
    for (const Case& c : cases) {
        Fixture f;
        JobProgress first = c.row;
        // Three entries make file number 2 the last one for the folder removal cases.
        first.numEntries = 3;
        first.totalSize = 50;
        f.controller.jobTable().append(first);
        f.controller.jobTable().append(c.row); // a second row of the same id stays untouched
        int notified = 0;
        f.controller.jobTable().listen([&] { ++notified; });
        LogCapture log;
        std::optional<bool> refresh;
        if (c.handler == std::string("progress"))
            f.controller.tryUpdateJobProgress(c.event);
        else if (c.handler == std::string("done"))
            refresh = f.done(c.event);
        else
            f.controller.jobError(c.event);
        const JobProgress& changed = f.at(0);
        EXPECT_EQ(changed.state, c.state) << c.what;
        EXPECT_EQ(changed.fileNum, c.fileNum) << c.what;
        EXPECT_EQ(changed.err, c.err) << c.what;
        EXPECT_EQ(refresh, c.refresh) << c.what;
        // An empty text means that the log isn't checked, not that it must be empty.
        if (*c.logged) {
            EXPECT_TRUE(log.contains(c.logged)) << c.what;
        }
        EXPECT_EQ(f.at(1).state, c.row.state) << c.what;
        if (c.what == std::string("skipped")) {
            // A skipped transfer counts as complete although its finished size never reached the
            // total of 50.
            EXPECT_EQ(changed.percentText(), "100%");
        }
        if (c.what == std::string("error without file_num")) {
            // The row already has its error state and text at this point, but the missing file
            // number ends the handler before listeners hear of it.
            EXPECT_EQ(notified, 0) << "stops before notifying";
        }
    }
}

TEST(JobControllerTest, ACancelledRowIgnoresErrorsAndAFolderRemovalNeverGoesBack)
{
    Fixture f;
    // A cancelled job is a done row whose error text is "cancel". A late error must not replace
    // that text, or the row would no longer read as cancelled.
    f.controller.jobTable().append(
        JobProgress{.type = JobType::transfer, .state = JobState::done, .id = 1, .err = "cancel"});
    LogCapture log;
    f.controller.jobError(Json{{"id", "1"}, {"err", "io"}, {"file_num", "0"}});
    EXPECT_EQ(f.at(0).err, "cancel");
    EXPECT_FALSE(log.contains("jobError")) << "ignored whole";

    f.controller.jobTable().append(
        JobProgress{.type = JobType::deleteDir, .id = 2, .fileNum = 2, .numEntries = 3});
    // The row stands at file 2 of 3 when a late event reports file 1. The larger number is kept
    // and the row isn't marked done, yet the call still asks for a refresh.
    EXPECT_EQ(f.done(Json{{"id", "2"}, {"file_num", "1"}}), true);
    EXPECT_EQ(f.at(1).fileNum, 2);
    EXPECT_EQ(f.at(1).state, JobState::none);
    EXPECT_EQ(f.done(Json{{"id", "2"}, {"file_num", "x"}}), false) << "a non-integer text skips the step";
    EXPECT_EQ(f.at(1).fileNum, 2);
}

TEST(JobControllerTest, FolderFilesAndAnyDoneEndTheRemovalWait)
{
    Fixture f;
    f.controller.jobTable().append(row(JobType::transfer, 5));
    LogCapture log;
    // The info field is JSON text inside the event, so it is parsed a second time. A fractional
    // size loses its fraction: 99.9 is stored as 99.
    f.controller.updateFolderFiles(Json{{"info", R"({"id": 5, "num_entries": 4, "total_size": 99.9})"}});
    EXPECT_EQ(f.at(0).numEntries, 4);
    EXPECT_EQ(f.at(0).totalSize, 99);
    EXPECT_TRUE(log.contains("update folder files: "));
    // The count is a text here, so the update is refused and the 4 from before stays. The next
    // event fails earlier, as its info can't be parsed.
    f.controller.updateFolderFiles(Json{{"info", R"({"id": 5, "num_entries": "4", "total_size": 1})"}});
    f.controller.updateFolderFiles(Json{{"info", "{"}});
    EXPECT_TRUE(log.contains("Failed to updateFolderFiles, evt: "));
    EXPECT_EQ(f.at(0).numEntries, 4);

    bool ended = false;
    // The lambda has a name so that it outlives the call: the suspended coroutine still reaches
    // its captures through the closure.
    const auto waiter = [&]() -> QCoro::Task<> {
        co_await f.controller.jobResultListener().start();
        ended = true;
    };
    auto wait = waiter();
    // Id 77 matches no row, yet the event ends the wait: the listener gets results apart from the
    // table.
    EXPECT_EQ(f.done(Json{{"id", "77"}}), true) << "no row: still a refresh";
    testing_support::drainEvents();
    EXPECT_TRUE(ended) << "any job_done ends the removal wait";
}

TEST(JobControllerTest, BatchesAndTheRememberedAnswer)
{
    Fixture f;
    JobController& jobs = f.controller;
    // Were a number used up here, jobs 1 and 2 would land in batch 2 and job 3 in batch 3.
    jobs.registerTransferConflictBatch({});
    jobs.registerTransferConflictBatch({1, 2});
    EXPECT_EQ(jobs.transferConflictBatchId(1), 1) << "an empty list takes no batch number";
    jobs.registerTransferConflictBatch({3});
    EXPECT_EQ(jobs.transferConflictBatchId(3), 2);

    // The answer is given through job 2 but stored for its batch, 1. It is looked up by batch
    // number afterwards, so batch 2 has none.
    jobs.rememberTransferConflictBatch(2, true);
    EXPECT_EQ(jobs.rememberedBatchId(), 1);
    EXPECT_EQ(jobs.transferConflictRememberOverrideConfirm(1), true);
    EXPECT_EQ(jobs.transferConflictRememberOverrideConfirm(2), std::nullopt);
    // Job 2 still belongs to batch 1, so the remembered answer has to survive.
    jobs.unregisterTransferConflictJob(1);
    EXPECT_EQ(jobs.rememberedBatchId(), 1) << "a job is left in the batch";

    // A finished job leaves its batch, and the emptied batch's answer is forgotten.
    jobs.jobTable().append(row(JobType::transfer, 2));
    EXPECT_EQ(f.done(Json{{"id", "2"}, {"file_num", "0"}, {"speed", "0"}}), true);
    EXPECT_FALSE(jobs.hasTransferConflictJob(2));
    EXPECT_EQ(jobs.rememberedBatchId(), std::nullopt);
    // Job 3 is in the other batch and isn't touched when the first one empties.
    EXPECT_TRUE(jobs.hasTransferConflictJob(3));
}

TEST(JobControllerTest, TheOneWayTipShowsAtMostOnceInThreeSeconds)
{
    QStringList shown;
    JobControllerHooks hooks;
    // Stands in for the message box and records each call, so the list's size is the number of
    // tips shown.
    hooks.msgBox = [&](const QString& type, const QString& title, const QString& text) {
        shown.append(type + " " + title + " " + text);
        return true;
    };
    Fixture f(std::move(hooks));
    // No row has id 3, so the tip doesn't depend on the job being in the table.
    const Json tip{{"id", "3"}, {"err", "one-way-file-transfer-tip"}};
    // The controller was made at 1000. At 3000 only 2000 ms have passed, so the tip is held back;
    // at 4001 it is 3001 ms, and it shows. At 6001, 2000 ms after that, it is held back again, and
    // at 7002 it shows a second time. The held-back attempt at 6001 didn't restart the interval.
    f.now += 2000;
    f.controller.jobError(tip);
    EXPECT_TRUE(shown.isEmpty()) << "counted from the controller's creation";
    f.now += 1001;
    f.controller.jobError(tip);
    f.now += 2000;
    f.controller.jobError(tip);
    EXPECT_EQ(shown, (QStringList{"custom-nocancel Error one-way-file-transfer-tip"}));
    f.now += 1001;
    f.controller.jobError(tip);
    EXPECT_EQ(shown.size(), 2);
}

TEST(JobControllerTest, StatusTexts)
{
    struct Case {
        JobProgress row;
        const char* status;
        const char* percent;
    };
    // A reported file number counts from 0, so 1 of 5 reads "2/5", while an unreported 0 of a
    // folder removal reads "0/3". The count is capped by the entries: file number 7 of 3 gives
    // "3/3". Sizes use steps of 1024: 1572864 bytes are 1.50 MB, and of 10485760 that is 15%. A
    // total of 0 drops the size part, and a cancelled transfer shows 0% even though its state is
    // done.
    const Case cases[] = {
        {{.type = JobType::transfer,
          .state = JobState::inProgress,
          .fileNumReported = true,
          .fileNum = 1,
          .finishedSize = 1572864,
          .totalSize = 10485760,
          .numEntries = 5},
         "2/5 files, 1.50 MB / 10.00 MB",
         "15%"},
        {{.type = JobType::transfer,
          .state = JobState::done,
          .fileNum = 4,
          .totalSize = 10485760,
          .numEntries = 5},
         "Finished, 5/5 files, 10.00 MB",
         "100%"},
        {{.type = JobType::transfer,
          .state = JobState::done,
          .totalSize = 0,
          .numEntries = 1,
          .err = "cancel"},
         "Cancel, 1/1 files",
         "0%"},
        {{.type = JobType::transfer,
          .state = JobState::paused,
          .fileNum = 7,
          .totalSize = 2048,
          .numEntries = 3},
         "3/3 files, 2.00 KB",
         "0%"},
        {{.type = JobType::transfer, .state = JobState::inProgress, .finishedSize = 1, .totalSize = 8},
         "0/0 files, 1.00 B / 8.00 B",
         "13%"}, // 12.5 rounds up
        {{.type = JobType::deleteFile, .state = JobState::none}, "Waiting", "0%"},
        {{.type = JobType::deleteFile, .state = JobState::error, .err = "cancel"}, "Cancel", "0%"},
        {{.type = JobType::deleteDir, .state = JobState::none, .numEntries = 3}, "0/3 files", "0%"},
        {{.type = JobType::deleteDir,
          .state = JobState::error,
          .fileNumReported = true,
          .fileNum = 1,
          .numEntries = 3},
         "Error 2/3 files",
         "0%"},
    };
    for (Case c : cases) {
        EXPECT_EQ(c.row.getStatus({}), c.status);
        EXPECT_EQ(c.row.percentText(), c.percent) << c.status;
    }
}

TEST(JobControllerTest, TransferRecordsAreReadStrictly)
{
    // The id is a text here and becomes the number 17, and a null cancel reads as false.
    const TransferJobSerdeData full = TransferJobSerdeData::fromJson(Json::parse(
        R"({"connId": 2, "id": "17", "dataSource": "/a", "isRemote": true, "totalSize": 9, "finishedSize": 4,
            "transferred": 4, "done": false, "cancel": null, "error": ""})"));
    EXPECT_EQ(full.connId, 2);
    EXPECT_EQ(full.id, 17);
    EXPECT_EQ(full.dataSource, "/a");
    EXPECT_TRUE(full.isRemote);
    EXPECT_EQ(full.finishedSize, 4);
    EXPECT_FALSE(full.cancel);
    // A plain number is accepted as id as well, and the absent fields are no error.
    EXPECT_EQ(TransferJobSerdeData::fromJson(Json::parse(R"({"id": 5})")).id, 5);
    // The id alone is lenient: a text that isn't a number gives 0 and doesn't throw.
    EXPECT_EQ(TransferJobSerdeData::fromJson(Json::parse(R"({"id": "x"})")).id, 0);
    // Each text is valid JSON, so the exception comes from fromJson and not from the parser: a
    // fraction for an integer, a text for a flag, a number for a text, a text for connId, and an
    // array in place of the object.
    for (const char* bad :
         {R"({"totalSize": 1.5})", R"({"done": "true"})", R"({"dataSource": 3})", R"({"connId": "2"})", "[]"})
        EXPECT_THROW(TransferJobSerdeData::fromJson(Json::parse(bad)), std::invalid_argument) << bad;
}
