// Transfers between a temporary HOME and the stand-in peer's folder: bytes, overwrite questions,
// cancelled batches, the last job of a closed session, and the job controller's core calls.
#include "file_session_fixture.h"

#include "common/completer.h"
#include "models/file_transfer_dialogs.h"
#include "models/job_controller.h"
#include "models/path_util.h"
#include "utils/file_dialog_event_loop.h"

#include <QDirIterator>
#include <QRandomGenerator>

#include <deque>

using testing_support::await;

namespace {

// Answers the questions in order; records each.
class ScriptedFileDialogs final : public FileTransferDialogs {
public:
    // The question is recorded before any wait, so a test can see that a dialog is open while its
    // answer is still held back.
    QCoro::Task<FileQuestionAnswer> overwrite(QString title, QString content, bool isIdentical) override
    {
        // An empty last part leaves a trailing blank, which trimmed() removes: title "Overwrite"
        // and content "/d" for a differing file give "overwrite Overwrite /d", without a blank at
        // the end.
        asked.append(
            QStringList{"overwrite", title, content, isIdentical ? "identical" : ""}.join(' ').trimmed());
        if (hold) {
            // The copy lives in the coroutine's frame, so changing or resetting `hold` during the
            // wait does not take the completer away from this question.
            const Completer<bool> released = *hold;
            co_await released.future();
        }
        // The answer is drawn after the wait, so the queue as it stands at release decides, not
        // the one at the time of asking.
        co_return next();
    }
    QCoro::Task<FileQuestionAnswer> remove(QString title, QString content, bool showCheckbox) override
    {
        asked.append(QStringList{"remove", title, content, showCheckbox ? "box" : ""}.join(' ').trimmed());
        co_return next();
    }
    // Plays a user who types one text after another into the same dialog: a returned error is kept
    // and the next text is tried, and the first accepted text closes the dialog. When the texts
    // run out, it closes as if given up.
    QCoro::Task<> rename(QString title, QString name,
                         std::function<QCoro::Task<std::optional<QString>>(QString)> submit) override
    {
        asked.append("rename " + title + " " + name);
        for (const QString& text : renameTexts) {
            const std::optional<QString> error = co_await submit(text);
            if (!error)
                co_return;
            errors.append(*error);
        }
    }
    void showLoading(const QString& text) override { asked.append("loading " + text); }
    void dismissAll() override { asked.append("dismissAll"); }

    FileQuestionAnswer next()
    {
        // An exhausted queue gives a value-initialised answer instead of a failure, so an
        // unexpected extra question shows up only in `asked`; tests that care must check its size.
        if (answers.empty())
            return {};
        FileQuestionAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::optional<Completer<bool>> hold; // set: an overwrite question waits for it
    std::deque<FileQuestionAnswer> answers;
    QStringList renameTexts;
    QStringList asked;
    QStringList errors;
};

// Creates missing parent folders and replaces an existing file. The ASSERT needs a void function
// and leaves just this helper, so a failed open marks the test as failed but the caller runs on.
// The data is flushed when `file` goes out of scope.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The size must be a multiple of 4: the generator writes size / 4 whole words and the buffer
// starts uninitialised, so up to three bytes at the end would stay undefined. 300 * 1024 bytes are
// 76800 words. A fixed seed gives the same bytes on each run.
QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// Every file and folder below `root` with its bytes ("" for a folder), by relative path.
std::map<QString, QByteArray> treeOf(const QString& root)
{
    std::map<QString, QByteArray> tree;
    // Hidden entries are listed too, which is why tests erase ".hid" from an expected tree before
    // they compare it with a copy.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        // A file that cannot be opened also maps to empty bytes, so in a comparison it looks like
        // a folder or an empty file.
        tree[QDir(root).relativeFilePath(path)] =
            it.fileInfo().isDir() || !file.open(QIODevice::ReadOnly) ? QByteArray() : file.readAll();
    }
    return tree;
}

class TransferTest : public FileSessionFixture {
protected:
    void SetUp() override
    {
        FileSessionFixture::SetUp();
        ui.fileDialogs = &dialogs;
        // Tests count on this exact tree: two visible files of 5 and 307200 bytes, one hidden file
        // and one empty folder. A change here alters the expected entry counts, sizes and status
        // texts.
        writeFile(localHome.filePath("docs/a.txt"), "alpha");
        writeFile(localHome.filePath("docs/sub/b.bin"), randomBytes(300 * 1024, 7));
        writeFile(localHome.filePath("docs/.hid"), "hidden");
        QDir(localHome.path()).mkpath("docs/sub/empty");
    }

    Json config()
    {
        Json config = peers();
        config["remote_peers"]["old"] = {{"platform", "Linux"}, {"version", "1.3.2"}};
        // At 4 MiB a second an 8 MiB file takes about two seconds and a 16 MiB file about four,
        // which leaves time to act in the middle of a transfer.
        config["remote_peers"]["slowlink"] = {{"platform", "Linux"},
                                              {"files", {{"bytes_per_second", 4 << 20}}}};
        return config;
    }

    // A session whose both sides are ready.
    FileModel& open(const QString& peer)
    {
        // The member keeps the session alive behind the returned reference. Opening another peer
        // replaces it, so a model from an earlier call must not be used after that unless
        // something else still holds its session.
        session = openSession(peer);
        FileModel& model = session->fileModel();
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value; a session that is not ready therefore fails the test without stopping it.
        EXPECT_TRUE(ready(model));
        return model;
    }

    // Searches the listing the side currently shows, not the disk, so a file written by the test
    // has to be followed by a refresh first. A missing name fails the test and yields an empty
    // entry, which spares callers a null check.
    static EntryPtr entryNamed(FileController& side, const QString& name)
    {
        for (const EntryPtr& entry : side.directory.value().entries)
            if (entry->name == name)
                return entry;
        ADD_FAILURE() << "no entry " << name.toStdString();
        return std::make_shared<Entry>();
    }

    // Sends the named entries of `from` to the other side's shown folder.
    void send(FileController& from, FileController& to, const QStringList& entryNames)
    {
        SelectedItems selection(from.isLocal());
        for (const QString& name : entryNames)
            selection.add(entryNamed(from, name));
        // A QCoro task runs at once up to its first suspension, so the selection can be cleared
        // before the await; a sendFiles that read it later would find it empty. The await ends
        // with sendFiles itself, not with the transfer, so callers go on to wait for the job rows.
        auto sending = from.sendFiles(selection, to.directoryData());
        selection.clear(); // taken before the first wait
        await(std::move(sending));
    }

    // Runs the loop in real time (the engine's) while the clock moves, until the condition holds.
    bool until(const std::function<bool()>& condition)
    {
        // Each poll lets pending work settle, moves the test clock by 50 ms and then checks, so
        // ten polls advance timers by 500 ms however long they really took. Hitting the bound
        // returns false without failing the test; callers wrap the call in ASSERT_TRUE.
        return testing_support::runUntil([&] {
            settle();
            clock.advance(50ms);
            return condition();
        });
    }

    bool allEnded(FileModel& model)
    {
        const auto& rows = model.jobController().jobTable().rows();
        // The emptiness check comes first because all_of is true for an empty range, which would
        // end a wait before any job was added. An error also counts as ended, so callers check the
        // state of the row afterwards.
        return !rows.empty() && std::all_of(rows.begin(), rows.end(), [](const JobProgress& row) {
            return row.state == JobState::done || row.state == JobState::error;
        });
    }

    QString remoteRoot(const char* peer = "lin") const
    {
        return home.filePath(QStringLiteral("remote-fs/") + peer);
    }

    ScriptedFileDialogs dialogs;
    std::shared_ptr<FFI> session;
};

} // namespace

TEST_F(TransferTest, ATreeGoesUpAndComesBackByteForByte)
{
    startCore(config());
    FileModel& model = open("lin");
    FileController& local = model.localController();
    FileController& remote = model.remoteController();

    // Each selected entry becomes a job of its own: docs is row 0 and note.txt is row 1.
    send(local, remote, {"docs", "note.txt"});
    ASSERT_TRUE(until([&] { return allEnded(model); }));
    // A reference to the live table, so the third job added further down is visible through it.
    const auto& rows = model.jobController().jobTable().rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].state, JobState::done) << rows[0].err.toStdString();
    EXPECT_EQ(rows[0].numEntries, 2) << "the hidden file stays out";
    EXPECT_EQ(rows[0].totalSize, 5 + 300 * 1024);
    EXPECT_EQ(rows[0].jobName, localHome.filePath("docs"));
    EXPECT_FALSE(rows[0].isRemote);
    JobProgress shown = rows[0];
    // 5 + 307200 = 307205 bytes, and divided by 1024 that is 300.005, shown as 300.00 KB.
    EXPECT_EQ(shown.getStatus({}), "Finished, 2/2 files, 300.00 KB");

    const QString uploaded = remoteRoot() + "/home/demo/docs";
    // This needs a wait of its own: the empty folder is no entry of the job, so the rows can
    // already be done before it appears on the peer.
    ASSERT_TRUE(until([&] { return QFileInfo::exists(uploaded + "/sub/empty"); }))
        << "the empty folder follows";
    std::map<QString, QByteArray> expected = treeOf(localHome.filePath("docs"));
    expected.erase(".hid");
    // Comparing whole maps finds missing and extra entries as well as changed bytes; folders take
    // part with empty bytes.
    EXPECT_EQ(treeOf(uploaded), expected);
    EXPECT_EQ(treeOf(remoteRoot() + "/home/demo").count("note.txt"), 1u);

    // And back, into another local folder.
    ASSERT_TRUE(run(local.openDirectory(localHome.filePath(".config"))));
    // send() picks from the shown listing, so the way back cannot start until the remote side
    // lists the uploaded folder.
    ASSERT_TRUE(until([&] { return names(remote.directory.value()).contains("docs"); })) << "refreshed";
    send(remote, local, {"docs"});
    // The two earlier rows are already done, so the row count is what shows that the third job is
    // included in the check.
    ASSERT_TRUE(until([&] { return allEnded(model) && rows.size() == 3; }));
    EXPECT_EQ(rows[2].state, JobState::done) << rows[2].err.toStdString();
    EXPECT_TRUE(rows[2].isRemote);
    EXPECT_EQ(rows[2].numEntries, 2) << "from the job's remote listing";
    ASSERT_TRUE(until([&] { return QFileInfo::exists(localHome.filePath(".config/docs/sub/empty")); }));
    EXPECT_EQ(treeOf(localHome.filePath(".config/docs")), expected);

    const auto sends = callsOf("session_send_files");
    ASSERT_EQ(sends.size(), 3u);
    // The destination passed to the core is the full target path with the entry's name, not the
    // folder that is shown.
    EXPECT_EQ(sends[0].at("to"), "/home/demo/docs");
    EXPECT_EQ(sends[0].at("isDir"), true);
    EXPECT_EQ(sends[1].at("isDir"), false);
    EXPECT_EQ(sends[2].at("to"), localHome.filePath(".config/docs").toStdString());
}

TEST_F(TransferTest, ConflictsOfABatchAreAskedOnceForAll)
{
    startCore(config());
    FileModel& model = open("lin");
    FileController& local = model.localController();
    FileController& remote = model.remoteController();
    send(local, remote, {"docs"});
    ASSERT_TRUE(until([&] { return allEnded(model) && names(remote.directory.value()).contains("docs"); }));

    // Overwrite for all: one question for the two existing files of the batch.
    writeFile(localHome.filePath("docs/a.txt"), "changed");
    // Overwrite, and for the rest of the batch too. Just one answer is queued, although both a.txt
    // and b.bin already exist on the peer.
    dialogs.answers = {{true, true}};
    LogCapture log;
    send(local, remote, {"docs"});
    ASSERT_TRUE(
        until([&] { return allEnded(model) && model.jobController().jobTable().rows().size() == 2; }));
    EXPECT_EQ(dialogs.asked, (QStringList{"overwrite Overwrite " + localHome.filePath("docs/a.txt")}));
    EXPECT_EQ(model.jobController().jobTable().rows()[1].state, JobState::done);
    QFile copy(remoteRoot() + "/home/demo/docs/a.txt");
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "changed");
    const auto answers = callsOf("session_set_confirm_override_file");
    ASSERT_EQ(answers.size(), 1u) << "the core remembers the answer for the job";
    // With the answer remembered by the core, the conflict on b.bin needs neither a second dialog
    // nor a second call.
    EXPECT_EQ(answers[0].at("remember"), true);
    EXPECT_EQ(answers[0].at("needOverride"), true);
    EXPECT_EQ(answers[0].at("isUpload"), true);

    // Skip for all: the job skipped every file; an identical file says so.
    dialogs.asked.clear();
    // An answer without a value means skip, as opposed to false, which cancels.
    dialogs.answers = {{std::nullopt, true}};
    send(local, remote, {"docs", "note.txt"});
    ASSERT_TRUE(
        until([&] { return allEnded(model) && model.jobController().jobTable().rows().size() == 4; }));
    ASSERT_EQ(dialogs.asked.size(), 1) << dialogs.asked.join('|').toStdString();
    // The previous send already brought "changed" to the peer, so the files in conflict are now
    // the same on both sides.
    EXPECT_TRUE(dialogs.asked[0].endsWith("identical"));
    const auto& rows = model.jobController().jobTable().rows();
    EXPECT_EQ(rows[2].err, "skipped");
    // A skipped job ends as done, not as an error; the skip shows only in its err text.
    EXPECT_EQ(rows[2].state, JobState::done);
    EXPECT_EQ(rows[3].state, JobState::done) << "note.txt did not exist there";
    EXPECT_EQ(model.jobController().rememberedBatchId(), std::nullopt)
        << "the emptied batch forgets its answer";
}

TEST_F(TransferTest, CancelStopsTheBatchAndRemovesThePartialFile)
{
    startCore(config());
    FileModel& model = open("slowlink");
    FileController& local = model.localController();
    FileController& remote = model.remoteController();
    writeFile(localHome.filePath("big.bin"), randomBytes(16 << 20, 3));
    writeFile(localHome.filePath("big2.bin"), randomBytes(16 << 20, 4));
    // The two new files must be in the shown listing before send() looks them up.
    ASSERT_TRUE(run(local.refresh()));
    send(local, remote, {"big.bin", "big2.bin"});
    JobController& jobs = model.jobController();
    // Some bytes have to be across before the cancel, otherwise there would be no partial file
    // whose removal could be checked.
    ASSERT_TRUE(until([&] { return jobs.jobTable().rows()[0].finishedSize > 0; }));
    LogCapture log;
    standin_set_failure("session_cancel_job", "1", "refused", nullptr);
    await(jobs.cancelTransferConflictBatch(jobs.jobTable().rows()[0].id));
    EXPECT_EQ(callsOf("session_cancel_job").size(), 2u) << "a failing cancel does not stop the next";
    EXPECT_TRUE(log.contains("in conflict batch: "));
    standin_clear_answer("session_cancel_job");
    // The rows are marked as cancelled even though the core was set to refuse.
    for (const JobProgress& row : jobs.jobTable().rows()) {
        EXPECT_EQ(row.state, JobState::done);
        EXPECT_EQ(row.err, "cancel");
    }
    // The cancel is repeated now that the failure is cleared, since the partial files can go only
    // after the core has accepted it.
    for (const JobProgress& row : jobs.jobTable().rows())
        await(jobs.cancelJob(row.id));
    ASSERT_TRUE(until([&] {
        return !QFileInfo::exists(remoteRoot("slowlink") + "/home/demo/big.bin") &&
               !QFileInfo::exists(remoteRoot("slowlink") + "/home/demo/big2.bin");
    })) << "the partial files are removed";
    settle();
    // Checked a second time after settling: a late progress or done event from the engine must not
    // overwrite the cancelled row.
    for (const JobProgress& row : jobs.jobTable().rows())
        EXPECT_EQ(row.err, "cancel") << "no event after a cancel";
}

TEST_F(TransferTest, ASessionClosedMidTransferResumesNextTimeToIdenticalBytes)
{
    startCore(config());
    writeFile(localHome.filePath("docs/sub/c.bin"), randomBytes(8 << 20, 5));
    {
        FileModel& model = open("slowlink");
        ASSERT_TRUE(run(model.localController().refresh()));
        send(model.localController(), model.remoteController(), {"docs"});
        // The second file of three is under way.
        ASSERT_TRUE(until([&] {
            // a.txt and b.bin together are 307205 bytes, so more than 1048576 finished bytes means
            // that c.bin is partly written. Closing now leaves a cut file to resume.
            const JobProgress& row = model.jobController().jobTable().rows()[0];
            return row.fileNumReported && row.fileNum == 2 && row.finishedSize > (1 << 20);
        }));
        // The session is closed first, then the fixture's list and this test's pointer are emptied
        // before the same peer is opened again. The enclosing block keeps the old model reference
        // from being used after that.
        await(session->close());
        sessions.clear();
        session.reset();
    }
    FileModel& model = open("slowlink");
    JobController& jobs = model.jobController();
    ASSERT_TRUE(until([&] { return !jobs.jobTable().rows().empty(); }));
    // A copy, because resuming changes the live row while the id and the paused values are still
    // needed.
    const JobProgress paused = jobs.jobTable().rows()[0];
    EXPECT_EQ(paused.state, JobState::paused);
    EXPECT_EQ(paused.jobName, localHome.filePath("docs"));
    EXPECT_EQ(paused.fileNum, 2);
    const auto added = callsOf("session_add_job");
    // One call shows that the unfinished job was handed to the core again, with the same source
    // and destination as before.
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].at("path"), localHome.filePath("docs").toStdString());
    EXPECT_EQ(added[0].at("to"), "/home/demo/docs");

    jobs.resumeJob(paused.id);
    ASSERT_TRUE(until([&] { return allEnded(model); }));
    EXPECT_EQ(jobs.jobTable().rows()[0].state, JobState::done) << jobs.jobTable().rows()[0].err.toStdString();
    EXPECT_TRUE(dialogs.asked.isEmpty()) << "the cut file is rewritten without a question";
    std::map<QString, QByteArray> expected = treeOf(localHome.filePath("docs"));
    expected.erase(".hid");
    expected.erase("sub/empty"); // the first session made it only once the transfers were sent
    std::map<QString, QByteArray> copied = treeOf(remoteRoot("slowlink") + "/home/demo/docs");
    // Removed from both sides, so the comparison does not depend on whether the folder was made
    // before the session closed.
    copied.erase("sub/empty");
    EXPECT_EQ(copied, expected);
}

TEST_F(TransferTest, TheLastJobStartsByItselfOnlyWithAutoStartAndAnId)
{
    startCore(config());
    FileModel& model = open("lin");
    JobController& jobs = model.jobController();
    struct Case {
        const char* value;
        bool startsItself;
    };
    // The first case meets each condition. The others miss one apiece: no id, auto_start as the
    // number 1 instead of a boolean, and a negative id.
    const Case cases[] = {
        {R"({"remote": "/r", "to": "/t", "show_hidden": true, "file_num": 2, "is_remote": true, "auto_start": true, "id": 7})",
         true},
        {R"({"remote": "/r", "to": "/t", "show_hidden": false, "file_num": 0, "is_remote": false, "auto_start": true})",
         false},
        {R"({"remote": "/r", "to": "/t", "show_hidden": false, "file_num": 0, "is_remote": false, "auto_start": 1, "id": 8})",
         false},
        {R"({"remote": "/r", "to": "/t", "show_hidden": false, "file_num": 0, "is_remote": true, "auto_start": true, "id": -1})",
         false},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so the counts below belong to that case alone.
        standin_clear_call_log();
        const std::size_t before = jobs.jobTable().rows().size();
        await(jobs._loadLastJob(Json{{"value", c.value}}));
        const auto added = callsOf("session_add_job");
        ASSERT_EQ(added.size(), 1u) << c.value;
        EXPECT_EQ(callsOf("session_resume_job").size(), c.startsItself ? 1u : 0u) << c.value;
        // A job that starts by itself adds no row here, the others add one each: the table goes
        // from 0 to 0, then to 1, 2 and 3.
        EXPECT_EQ(jobs.jobTable().rows().size(), before + (c.startsItself ? 0 : 1)) << c.value;
        const Json job = Json::parse(c.value);
        const bool isRemote = job.at("is_remote").get<bool>();
        // The path is always the source: for a remote job it is "/r" going to "/t", for a local
        // one the two are swapped.
        EXPECT_EQ(added[0].at("path"), isRemote ? "/r" : "/t") << c.value;
        EXPECT_EQ(added[0].at("to"), isRemote ? "/t" : "/r") << c.value;
        if (c.startsItself) {
            EXPECT_EQ(added[0].at("actId"), 7);
        } else {
            EXPECT_EQ(jobs.jobTable().rows().back().state, JobState::paused);
            EXPECT_TRUE(jobs.hasTransferConflictJob(added[0].at("actId").get<int>())) << "a batch of its own";
        }
    }
    LogCapture log;
    // The required keys are missing. await() would rethrow a parse failure, so reaching the next
    // line shows that it was caught and logged.
    await(jobs._loadLastJob(Json{{"value", R"({"remote": "/r"})"}}));
    EXPECT_TRUE(log.contains("Failed to loadLastJob, evt: "));
}

TEST_F(TransferTest, EmptyFoldersOfAnOldPeerAreLeftOutAndOutsidePathsRefused)
{
    startCore(config());
    FileModel& model = open("old");
    FileController& local = model.localController();
    FileController& remote = model.remoteController();
    ASSERT_TRUE(run(remote.openDirectory("/home/demo")));
    send(remote, local, {"Empty"});
    ASSERT_TRUE(until([&] { return allEnded(model); }));
    settle();
    // The empty folder's own job still ends, but this peer is not asked for its empty folders, so
    // none is created locally.
    EXPECT_EQ(callsOf("session_read_remote_empty_dirs_recursive_sync").size(), 0u) << "a peer below 1.3.3";
    EXPECT_EQ(callsOf("session_create_dir").size(), 0u);

    send(local, remote, {"docs"});
    ASSERT_TRUE(until([&] { return QFileInfo::exists(remoteRoot("old") + "/home/demo/docs/sub/empty"); }))
        << "from the local side always";

    // The stand-in refuses a destination outside the peer's folder.
    SelectedItems selection(true);
    selection.add(entryNamed(local, "note.txt"));
    FileDirectory outside;
    // From the peer's root this goes into home, back to the root and then one level above it. The
    // directory data is built by hand because send() can only aim at the folder being shown.
    outside.path = "/home/../../x";
    DirectoryOptions options;
    await(local.sendFiles(selection, DirectoryData{options, outside}));
    ASSERT_TRUE(until([&] { return allEnded(model); }));
    EXPECT_TRUE(model.jobController().jobTable().rows().back().err.startsWith("refused"));
    EXPECT_FALSE(QFileInfo::exists(home.filePath("x")));
}

TEST_F(TransferTest, OverwriteQuestionsOfInactiveJobsAreDroppedAndCancelEndsTheBatch)
{
    startCore(config());
    FileModel& model = open("lin");
    JobController& jobs = model.jobController();
    std::vector<int> ids;
    for (const char* name : {"/a", "/b", "/c"})
        ids.push_back(jobs.addTransferJob(Entry{.name = name, .path = name}, false));
    jobs.registerTransferConflictBatch(ids);
    // Builds the event in the form the session receives: an array whose second element is a JSON
    // text, with ids and flags as strings.
    const auto question = [&](int id, const char* file) {
        return Json::array({0, Json{{"name", "override_file_confirm"},
                                    {"id", std::to_string(id)},
                                    {"file_num", "0"},
                                    {"read_path", file},
                                    {"is_upload", "true"},
                                    {"is_identical", "false"}}
                                   .dump()});
    };
    LogCapture log;
    // No job has this id, so the event is logged as stale. Questions for jobs that exist but have
    // already ended are logged as inactive.
    post(*session, question(999, "/stale"));
    // A value of false cancels. One answer serves three posted questions: it cancels the jobs /a,
    // /b and /c, which leaves nobody to ask about the other two.
    dialogs.answers = {{false, false}};
    for (const int id : ids)
        post(*session, question(id, "/f"));
    ASSERT_TRUE(until([&] { return callsOf("session_cancel_job").size() == 3; }));
    // The cancels can be counted before the queued questions are worked off, so the empty queue is
    // awaited separately before the log and the dialog count are checked.
    ASSERT_TRUE(until([&] { return model.evtLoop().pendingCount() == 0 && log.contains("inactive job"); }));
    EXPECT_TRUE(log.contains("Ignore stale override confirm event: "));
    EXPECT_TRUE(log.contains("Ignore override confirm for inactive job: "));
    EXPECT_EQ(dialogs.asked.size(), 1) << "the batch's other questions are dropped";
    for (const JobProgress& row : jobs.jobTable().rows())
        EXPECT_EQ(row.err, "cancel");
    EXPECT_TRUE(callsOf("session_set_confirm_override_file").empty());

    // A job that ends while its question is open: the answer is dropped, nothing is sent.
    const int late = jobs.addTransferJob(Entry{.name = "d", .path = "/d"}, false);
    jobs.registerTransferConflictBatch({late});
    dialogs.asked.clear();
    // Set before the question is posted, so the dialog stays open while job_done arrives.
    // Releasing it earlier would send the answer for a job that is still active.
    dialogs.hold.emplace();
    dialogs.answers = {{true, false}};
    post(*session, question(late, "/d"));
    ASSERT_TRUE(until([&] { return dialogs.asked.size() == 1; }));
    post(
        *session,
        Json::array({0, Json{{"name", "job_done"}, {"id", std::to_string(late)}, {"file_num", "0"}}.dump()}));
    ASSERT_TRUE(until([&] { return jobs.jobTable().rows().back().state == JobState::done; }));
    dialogs.hold->complete(true);
    ASSERT_TRUE(until([&] { return log.contains("Ignore override confirm result for inactive job: "); }));
    EXPECT_TRUE(callsOf("session_set_confirm_override_file").empty());
}

TEST_F(TransferTest, RemovalAsksPerFileWithAnAnswerForAll)
{
    startCore(config());
    FileModel& model = open("lin");
    const QDir demo(remoteRoot() + "/home/demo");
    for (const char* folder : {"three", "declined"})
        for (const char* file : {"a", "b", "c"})
            writeFile(demo.filePath(QString(folder) + "/" + file), "x");
    FileController& remote = model.remoteController();
    ASSERT_TRUE(run(remote.refresh()));
    // Looks the name up in the current listing. The wait for removeAction does not cover the
    // removal on disk, so callers poll the peer's folder afterwards.
    const auto remove = [&](const char* name) {
        SelectedItems selection(false);
        selection.add(entryNamed(remote, name));
        await(remote.removeAction(selection));
        settle();
    };

    // One yes for all covers the three files: a single dialog for a, three remove calls.
    dialogs.answers = {{true, true}};
    remove("three");
    ASSERT_TRUE(until([&] { return !demo.exists("three"); })) << "the files, then the emptied folder";
    EXPECT_EQ(
        dialogs.asked.filter("remove"),
        (QStringList{"remove Not an empty directory (1/3) Are you sure you want to delete the file of this "
                     "directory?\n\n\n/home/demo/three/a box"}));
    EXPECT_EQ(dialogs.asked.value(0), "loading Waiting");
    EXPECT_EQ(callsOf("session_remove_file").size(), 3u);
    EXPECT_EQ(model.jobController().jobTable().rows().back().state, JobState::done);

    dialogs.asked.clear();
    // Yes to a, no to b, yes to c, none of them for all. A decline skips just that file, and since
    // b remains, the folder stays as well.
    dialogs.answers = {{true, false}, {false, false}, {true, false}};
    remove("declined");
    ASSERT_TRUE(until([&] { return !demo.exists("declined/a") && !demo.exists("declined/c"); }));
    EXPECT_TRUE(demo.exists("declined/b")) << "declined";
    EXPECT_EQ(dialogs.asked.filter("remove").size(), 3) << "goes on with the third after a decline";
    EXPECT_TRUE(dialogs.asked.filter("remove").value(2).startsWith("remove Not an empty directory (3/3) "));

    dialogs.asked.clear();
    dialogs.answers = {{true, false}};
    remove("Empty");
    ASSERT_TRUE(until([&] { return !demo.exists("Empty"); }));
    // An empty folder gets a single question without a counter and without the checkbox, so the
    // record has no "box" at its end.
    EXPECT_EQ(dialogs.asked.filter("remove"),
              (QStringList{"remove Are you sure you want to delete this empty directory? Empty"}));

    // A folder gone before its listing: the error box, and the next entry still follows.
    ASSERT_TRUE(run(remote.refresh()));
    SelectedItems both(false);
    both.add(entryNamed(remote, "Pictures"));
    both.add(entryNamed(remote, "readme.md"));
    // Deleted behind the listing's back, after the entry was selected, so that reading the folder
    // fails.
    QDir(demo.filePath("Pictures")).removeRecursively();
    // This one answer is meant for readme.md; Pictures leads to the error box instead of a
    // question.
    dialogs.answers = {{true, false}};
    await(remote.removeAction(both));
    ASSERT_TRUE(until([&] { return !demo.exists("readme.md"); }));
    EXPECT_EQ(ui.calls.filter("msgBox custom-error-nook-nocancel-hasclose Error").size(), 1);
}

TEST_F(TransferTest, RemovingAFolderDropsOnlyItAndWhatLiesBelowFromTheHistory)
{
    startCore(config());
    FileModel& model = open("lin");
    FileController& remote = model.remoteController();
    remote.history.set({"/a/b", "/x/a/b/c", "/a/bc", "/a/b/c", "/a"});
    await(remote.sendRemoveEmptyDir("/a/b", 1));
    // "/a/b" and "/a/b/c" go. "/a/bc" shares the text but not the path component, "/x/a/b/c"
    // contains the path further in, and "/a" is the parent.
    EXPECT_EQ(remote.history.value(), (QStringList{"/x/a/b/c", "/a/bc", "/a"}));

    struct Case {
        const char* path;
        const char* base;
        bool windows;
        bool below;
    };
    // A base may end in a slash, and the match must stop at a separator. With the Windows flag,
    // case is ignored and both slashes count as the same: "C:\A\b" lies below "c:/a", while "/A/b"
    // does not lie below "/a/b" without it.
    const Case cases[] = {
        {"/a/b", "/a/b", false, true},    {"/a/b/c", "/a/b/", false, true}, {"/a/bc", "/a/b", false, false},
        {"/x/a/b", "/a/b", false, false}, {"/A/b", "/a/b", false, false},   {"C:\\A\\b", "c:/a", true, true},
        {"C:\\ab", "C:\\a", true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PathUtil::isSameOrBelow(c.path, c.base, c.windows), c.below) << c.path << " " << c.base;
}

TEST_F(TransferTest, RenameChecksTheNameWithExactCase)
{
    startCore(config());
    FileModel& model = open("lin");
    FileController& remote = model.remoteController();
    // The first name is taken, the next two are not valid file names, and the last differs from
    // the old name only in case, which must not count as already existing.
    dialogs.renameTexts = {"archive.bin", "a/b", "..", "README.md"};
    await(remote.renameAction(entryNamed(remote, "readme.md"), false));
    EXPECT_EQ(dialogs.asked, (QStringList{"rename Rename readme.md readme.md"}));
    EXPECT_EQ(dialogs.errors, (QStringList{"Already exists", "Invalid file name", "Invalid file name"}));
    ASSERT_TRUE(until([&] { return names(remote.directory.value()).contains("README.md"); }))
        << "the job's done refreshes both sides";
    EXPECT_TRUE(QFileInfo::exists(remoteRoot() + "/home/demo/README.md"));

    // A name the peer has but the listing does not show comes back as the core's error.
    writeFile(remoteRoot() + "/home/demo/taken", "t");
    // The listing was not refreshed after the file was written, so the local check lets this name
    // pass and the refusal comes later as a job error event.
    dialogs.renameTexts = {"taken"};
    LogCapture log;
    await(remote.renameAction(entryNamed(remote, "README.md"), false));
    ASSERT_TRUE(until([&] { return log.contains("jobError "); }));
    EXPECT_TRUE(QFileInfo::exists(remoteRoot() + "/home/demo/README.md"));
}

TEST_F(TransferTest, AFailedFileEndsTheJobAndAOneWayPeerRefusesTheOtherDirection)
{
    Json settings = config();
    settings["remote_peers"]["oneway"] = {{"platform", "Linux"}, {"files", {{"one_way", "upload"}}}};
    startCore(settings);
    writeFile(localHome.filePath("two/a.bin"), randomBytes(8 << 20, 9));
    writeFile(localHome.filePath("two/b.txt"), "b");
    {
        FileModel& model = open("slowlink");
        ASSERT_TRUE(run(model.localController().refresh()));
        send(model.localController(), model.remoteController(), {"two"});
        const int id = model.jobController().jobTable().rows()[0].id;
        // Under way with the first file, so that the next is the second.
        ASSERT_TRUE(
            until([&] { return QFileInfo::exists(remoteRoot("slowlink") + "/home/demo/two/a.bin"); }));
        // The hold is set while a.bin is still being sent, and the failure is arranged before it
        // is lifted; otherwise b.txt could go through before the failure is in place.
        standin_hold_transfer(id, 1);
        standin_fail_next_transfer_file(id, "disk full");
        const JobProgress& row = model.jobController().jobTable().rows()[0];
        // At 8388608 bytes a.bin is complete, so a row still in progress after this is waiting at
        // the boundary between the two files.
        ASSERT_TRUE(until(
            [&] { return QFileInfo(remoteRoot("slowlink") + "/home/demo/two/a.bin").size() == (8 << 20); }));
        settle();
        EXPECT_EQ(row.state, JobState::inProgress) << "held before the next file";
        standin_hold_transfer(id, 0);
        ASSERT_TRUE(until([&] { return row.state == JobState::error; }));
        EXPECT_EQ(row.err, "disk full");
        // File numbers count from zero, so 1 is b.txt, the file that failed.
        EXPECT_EQ(row.fileNum, 1);
        EXPECT_FALSE(QFileInfo::exists(remoteRoot("slowlink") + "/home/demo/two/b.txt"));
        await(session->close());
        sessions.clear();
        session.reset();
    }
    FileModel& model = open("oneway");
    send(model.localController(), model.remoteController(), {"note.txt"});
    ASSERT_TRUE(until([&] { return allEnded(model); }));
    // With one_way set to "upload" this peer turns down a send from the local side; the job ends
    // with that text as its error and nothing is written.
    EXPECT_EQ(model.jobController().jobTable().rows()[0].err, "one-way-file-transfer-tip");
    EXPECT_FALSE(QFileInfo::exists(remoteRoot("oneway") + "/home/demo/note.txt"));
}
