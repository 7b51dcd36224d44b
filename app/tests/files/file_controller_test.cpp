// Both sides of a file-transfer session against the stand-in's peers: a Linux peer and a Windows
// peer with drives, this computer's side in a temporary HOME.
#include "file_session_fixture.h"

#include "models/path_util.h"

using testing_support::await;

namespace {

using FileControllerTest = FileSessionFixture;

} // namespace

TEST_F(FileControllerTest, WalksAWindowsPeersDrivesWhileTheLocalSideListsHome)
{
    startCore(peers());
    auto session = openSession("win");
    FileModel& model = session->fileModel();
    LogCapture log;
    ASSERT_TRUE(ready(model));
    // The two counts are added, so a single call of either kind breaks the zero.
    EXPECT_EQ(callsFor("session_rgba_size", *session) + callsFor("session_next_rgba", *session), 0)
        << "a file-transfer session gets no frames";

    FileController& local = model.localController();
    EXPECT_EQ(local.directory.value().path, localHome.path());
    EXPECT_FALSE(local.options.value().isWindows) << "the local side takes the host's rules";
    EXPECT_EQ(names(local.directory.value()), (QStringList{"docs", "note.txt"})) << "hidden entries stay out";
    EXPECT_EQ(local.directory.value().entries[1]->path, localHome.path() + "/note.txt");

    FileController& remote = model.remoteController();
    EXPECT_TRUE(remote.options.value().isWindows);
    EXPECT_EQ(remote.homePath(), "C:\\Users\\demo") << "the first listing became the home";
    EXPECT_EQ(remote.directory.value().path, "C:\\Users\\demo");
    EXPECT_TRUE(log.contains("init remote home: C:\\Users\\demo"));
    EXPECT_TRUE(log.contains("Failed to openDirectory : Failed to read dir, timeout"))
        << "the read of the empty path itself times out; the retry opened the home";
    EXPECT_EQ(names(remote.directory.value()),
              (QStringList{"Documents", "Empty", "Pictures", "archive.bin", "readme.md"}));

    // On a Windows peer "/" stands for the list of drives. Its entries carry joined paths such as
    // "/C:", and opening one of those must land on "C:\", as the next steps check.
    ASSERT_TRUE(run(remote.openDirectory("/")));
    EXPECT_EQ(names(remote.directory.value()), (QStringList{"C:", "D:"}));
    const QString driveC = remote.directory.value().entries[0]->path;
    EXPECT_EQ(driveC, "/C:");
    ASSERT_TRUE(run(remote.openDirectory(driveC)));
    EXPECT_EQ(remote.directory.value().path, "C:\\");
    EXPECT_EQ(names(remote.directory.value()), (QStringList{"Users"}));
    ASSERT_TRUE(run(remote.openDirectory(remote.directory.value().entries[0]->path)));
    EXPECT_EQ(remote.directory.value().path, "C:\\Users");
    // The lambda wraps _goBack in a task that yields a bool, which is what run takes here. The
    // closure is a temporary, so its by-reference captures are good only while this statement
    // runs, and run has to finish the task before it returns.
    run([&]() -> QCoro::Task<bool> {
        co_await remote._goBack();
        co_return true;
    }());
    EXPECT_EQ(remote.directory.value().path, "C:\\");
    ASSERT_TRUE(run(remote.openDirectory("..")));
    EXPECT_EQ(remote.directory.value().path, "/") << "the parent of a drive root is the drive list";
    // Each open pushes the path being left: the home, then "/", then "C:\". Going back from
    // "C:\Users" takes "C:\" off again, and opening ".." from "C:\" pushes it once more, which
    // leaves these three.
    EXPECT_EQ(remote.history.value(), (QStringList{"C:\\Users\\demo", "/", "C:\\"}));

    // A failed open must leave the shown directory as it was, here the drive list.
    EXPECT_FALSE(run(remote.openDirectory("Z:\\")));
    EXPECT_EQ(remote.directory.value().path, "/");
    EXPECT_TRUE(log.contains("Failed to openDirectory Z:\\: "));
}

TEST_F(FileControllerTest, ALinuxPeerStaysInsideItsRootAndSortsHidesAndCreates)
{
    startCore(peers());
    auto session = openSession("lin");
    FileModel& model = session->fileModel();
    ASSERT_TRUE(ready(model));
    FileController& remote = model.remoteController();
    EXPECT_FALSE(remote.options.value().isWindows);
    EXPECT_EQ(remote.directory.value().path, "/home/demo");

    LogCapture log;
    // Three of these climb above the peer's root once their dots are resolved, or name a sibling
    // of it through "..", and "home/demo" is not absolute. Each must be refused with the listing
    // untouched, so every round starts from the same directory.
    for (const char* escape : {"/home/../..", "/../etc", "home/demo", "/home/demo/../../.."}) {
        EXPECT_FALSE(run(remote.openDirectory(escape))) << escape;
        EXPECT_EQ(remote.directory.value().path, "/home/demo") << escape;
    }
    const QDir root(home.filePath("remote-fs/lin"));
    // The link is made on disk behind the controller's back, so a refresh is needed before the
    // listing could show it. Opening it by its path is tried as well, because leaving it out of
    // the list would not by itself stop that.
    ASSERT_TRUE(QFile::link("/etc", root.filePath("home/demo/out")));
    ASSERT_TRUE(run(remote.refresh()));
    EXPECT_FALSE(names(remote.directory.value()).contains("out")) << "a link leading out is not listed";
    EXPECT_FALSE(run(remote.openDirectory("/home/demo/out")));

    // With size as the key, false puts the smaller file first, so readme.md comes before
    // archive.bin. Folders still lead and are ordered by name, reversed by the same flag.
    remote.changeSortStyle(SortBy::size, false);
    EXPECT_EQ(names(remote.directory.value()),
              (QStringList{"Pictures", "Empty", "Documents", "readme.md", "archive.bin"}));
    ASSERT_TRUE(run(remote.openDirectory("/home/demo/Documents")));
    EXPECT_EQ(names(remote.directory.value()), (QStringList{"Reports", "notes.txt"}))
        << "opening lists ascending";
    // Opening a folder sorted its listing ascending but must not overwrite the chosen direction,
    // which is still false from changeSortStyle.
    EXPECT_FALSE(remote.sortAscending);
    EXPECT_EQ(remote.sortBy.value(), SortBy::size);

    ASSERT_TRUE(run(remote.openDirectory("/home/demo")));
    ASSERT_TRUE(run(remote.toggleShowHidden()));
    EXPECT_TRUE(names(remote.directory.value()).contains(".hidden"));

    ASSERT_TRUE(run(remote.openDirectory("/")));
    ASSERT_TRUE(run(remote.openDirectory("..")));
    EXPECT_EQ(remote.directory.value().path, "/") << "the POSIX root is its own parent";

    // Back skips entries equal to the shown path and stops at an empty one.
    remote.history.set({"/home", "", "/", "/"});
    const auto back = [&] {
        run([&]() -> QCoro::Task<bool> {
            co_await remote._goBack();
            co_return true;
        }());
    };
    // The shown path is "/", so both trailing "/" entries are dropped as equal to it. The empty
    // entry is then taken off and ends the walk without opening anything, leaving only "/home".
    back();
    EXPECT_EQ(remote.directory.value().path, "/");
    EXPECT_EQ(remote.history.value(), (QStringList{"/home"}));
    // Now the last entry differs from the shown path, so it is opened, and going back does not
    // push "/" in its place.
    back();
    EXPECT_EQ(remote.directory.value().path, "/home");
    EXPECT_TRUE(remote.history.value().isEmpty());

    await(remote.createDir("/home/demo/made"));
    // Awaiting createDir does not show that the folder exists yet, so the disk is polled until it
    // does.
    ASSERT_TRUE(drive([&] { return root.exists("home/demo/made"); }));
    await(remote.createDir("/../made"));
    // Waiting for the second recorded call matters: checked too early, the missing folder would
    // prove only that the request had not arrived, not that it was refused.
    ASSERT_TRUE(drive([&] { return callsFor("session_create_dir", *session) == 2; }));
    EXPECT_FALSE(QFileInfo::exists(home.filePath("remote-fs/made")));
    await(model.localController().createDir(localHome.path() + "/madeHere"));
    ASSERT_TRUE(drive([&] { return QDir(localHome.path()).exists("madeHere"); }));
    // The three calls are the created folder, the refused one and the local one. The size is
    // asserted first because the next line indexes into the list, where two requests must not
    // share an actId.
    const auto ids = callsOf("session_create_dir");
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_NE(ids[0].at("actId"), ids[1].at("actId"));
}

TEST_F(FileControllerTest, CloseSavesEachSideAndTheNextSessionOpensThere)
{
    startCore(peers());
    {
        auto session = openSession("lin");
        FileModel& model = session->fileModel();
        ASSERT_TRUE(ready(model));
        ASSERT_TRUE(run(model.remoteController().openDirectory("/home/demo/Pictures")));
        ASSERT_TRUE(run(model.localController().openDirectory(localHome.path() + "/docs")));
        ASSERT_TRUE(run(model.localController().toggleShowHidden()));
        // Closing writes each side's state out and then leaves the controllers empty, so the saved
        // values can be checked only through the recorded calls.
        await(model.close());
        EXPECT_TRUE(model.remoteController().directory.value().path.isEmpty());
        EXPECT_TRUE(model.remoteController().homePath().isEmpty());
        QStringList written;
        for (const Json& call : callsOf("session_peer_option"))
            written.append(QString::fromStdString(call.at("name").get<std::string>() + "=" +
                                                  call.at("value").get<std::string>()));
        // Comparing whole lists pins the order too: the local side before the remote, and each
        // directory before its hidden flag.
        EXPECT_EQ(written, (QStringList{"local_dir=" + localHome.path() + "/docs", "local_show_hidden=Y",
                                        "remote_dir=/home/demo/Pictures", "remote_show_hidden="}));
        await(session->close());
    }
    // The first session is closed and out of scope by now, so whatever this one opens with comes
    // from the saved options and not from a live model.
    auto next = openSession("lin");
    FileModel& model = next->fileModel();
    ASSERT_TRUE(ready(model));
    EXPECT_EQ(model.localController().directory.value().path, localHome.path() + "/docs");
    EXPECT_TRUE(model.localController().options.value().showHidden);
    EXPECT_EQ(model.remoteController().directory.value().path, "/home/demo/Pictures");
    EXPECT_EQ(model.remoteController().homePath(), "/home/demo/Pictures")
        << "the first remote listing is the home";
}

TEST_F(FileControllerTest, ASlowPeerTimesOutAndBadListingsChangeNothing)
{
    startCore(peers());
    auto session = openSession("slow");
    FileModel& model = session->fileModel();
    LogCapture log;
    ASSERT_TRUE(drive([&] { return !model.localController().directory.value().path.isEmpty(); }));
    // The initial remote read has to time out first, so that the events posted below find no read
    // waiting for them.
    ASSERT_TRUE(drive([&] { return log.contains("Failed to openDirectory : Failed to read dir, timeout"); }));
    EXPECT_TRUE(model.remoteController().directory.value().path.isEmpty());

    FileController& remote = model.remoteController();
    // A home set by hand makes an unwanted change visible: if a bad listing were taken as the
    // first one, this value would be replaced.
    remote.setHomePath("/home/demo");
    const auto postFileDir = [&](Json event) {
        post(*session, Json::array({0, event.dump()}));
        settle();
    };
    // The only entry has a real number as its type and lacks a name, size and time, so the whole
    // listing is refused. Both consumers of the event log the failure, and neither may let it
    // escape.
    postFileDir({{"name", "file_dir"},
                 {"is_local", "false"},
                 {"value", R"({"id":0,"path":"/x","entries":[{"entry_type":1.0}]})"}});
    EXPECT_TRUE(log.contains("initDirAndHome err="));
    EXPECT_TRUE(log.contains("tryCompleteJob err: "));
    // Two more malformed events: one without a value, and one whose listing is well formed but
    // which does not say which side it belongs to. The remote path must stay empty after both.
    postFileDir({{"name", "file_dir"}, {"is_local", "false"}});
    postFileDir({{"name", "file_dir"}, {"value", R"({"id":0,"path":"/y","entries":[]})"}});
    EXPECT_TRUE(remote.directory.value().path.isEmpty());
    EXPECT_EQ(remote.homePath(), "/home/demo");
}

TEST_F(FileControllerTest, ASessionGoneWhileItsReadsWaitEndsThemQuietly)
{
    startCore(peers());
    auto session = openSession("slow");
    FileFetcher* fetcher = &session->fileModel().fileFetcher();
    // The session must go while a read is really outstanding, so this waits until exactly one is
    // pending.
    ASSERT_TRUE(drive([&] { return fetcher->pendingCount() == 1; }));
    sessions.clear();
    // Both the fixture's list and the local pointer own the session. Once both are dropped, an
    // unexpired weak pointer would mean that a waiting read still keeps the session alive.
    std::weak_ptr<FFI> gone = session;
    session.reset();
    EXPECT_TRUE(gone.expired());
    drive([] { return false; }, 4s); // the read's timer and the peer's late answer come and go
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST_F(FileControllerTest, ASessionGoneBeforeTheCoreAnswersItsReadEndsItQuietly)
{
    startCore(peers());
    auto session = openSession("lin");
    ASSERT_TRUE(ready(session->fileModel()));
    // QCoro tasks start running when called, so the refresh is already under way when the owners
    // are dropped below.
    auto refreshing = session->fileModel().remoteController().refresh(); // the core's reply is on its way
    sessions.clear();
    session.reset();
    // The predicate never holds, so this simply runs events for the full three seconds and gives
    // the late reply time to arrive. No timer may remain afterwards.
    drive([] { return false; }, 3s);
    EXPECT_EQ(clock.pendingCount(), 0u);
}
