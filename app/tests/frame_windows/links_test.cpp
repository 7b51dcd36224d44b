/*
 * Follows a link or a list of switches from text to the window it opens, and checks the local
 * socket that carries a link from a second start to the running program. The tables take the steps
 * one by one: parseLink() and urlLinkToCmdArgs() turn text into switches,
 * parseConnectionSwitches() turns switches into a session request. LinkRequestTest sends whole
 * requests through a started process over the fake core and reads the outcome mostly from the
 * launch parameters of the opened window. The LinkChannel tests work on real sockets, folders and
 * environment variables and, when run as root, on child processes with another user id.
 */
#include "window_test_fixture.h"

#include "common/links.h"
#include "platform/link_channel.h"
#include "utils/connection_requests.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>

namespace {

// No value in `args` means that the link is well formed but asks for nothing that can be done. An
// empty list is a different answer: the link only brings the program forward.
struct LinkRow {
    const char* name;
    const char* link;
    std::optional<QStringList> args;
};

void PrintTo(const LinkRow& row, std::ostream* os)
{
    *os << row.name;
}

class LinkTable : public testing::TestWithParam<LinkRow> {};

TEST_P(LinkTable, GivesTheSwitches)
{
    const LinkRow& row = GetParam();
    const auto parsed = parseLink(row.link);
    // Must stop the test on failure, because the next line dereferences the result.
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(urlLinkToCmdArgs(*parsed), row.args);
}

using Args = QStringList;
// Some results are easy to misread. "relay=0" still gives "--relay", since the key's presence
// counts and not its value. In key_any_case both query keys match whatever their case, and "key"
// stays part of the id, giving "42?key=abc", while switch_uuid becomes a switch of its own. An
// unknown authority is taken as an id, as in bare_id, but "ab" is refused.
INSTANTIATE_TEST_SUITE_P(
    Rows, LinkTable,
    testing::Values(LinkRow{"connection_new", "veskara://connection/new/123456789",
                            Args{"--connect", "123456789"}},
                    LinkRow{"file_transfer_with_query", "veskara://file-transfer/123?password=p%20w&relay=0",
                            Args{"--file-transfer", "123", "--password", "p w", "--relay"}},
                    LinkRow{"bare_id", "veskara://123456789", Args{"--connect", "123456789"}},
                    LinkRow{"bare_id_slash", "veskara://123456789/", Args{"--connect", "123456789"}},
                    LinkRow{"relay_suffix", "veskara://123456789/r", Args{"--connect", "123456789/r"}},
                    LinkRow{"relay_server", "veskara://123456789/r@relay.example",
                            Args{"--connect", "123456789/r@relay.example"}},
                    LinkRow{"other_path", "veskara://123456789/x", std::nullopt},
                    LinkRow{"short_authority", "veskara://ab", std::nullopt},
                    LinkRow{"key_any_case", "veskara://connect/42?KEY=abc&Switch_UUID=u",
                            Args{"--connect", "42?key=abc", "--switch_uuid", "u"}},
                    LinkRow{"config", "veskara://config/xyz", std::nullopt},
                    LinkRow{"password", "veskara://password/xyz", std::nullopt},
                    LinkRow{"known_authority_without_id", "veskara://terminal/", std::nullopt},
                    LinkRow{"terminal_admin", "veskara://terminal-admin/5", Args{"--terminal-admin", "5"}},
                    LinkRow{"front_empty", "veskara://", Args{}},
                    LinkRow{"front_slashes", "veskara:///", Args{}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Links, TextsThatAreNotLinksDoNotParse)
{
    // In order: no text, no scheme, an empty scheme, and a percent escape that is not hexadecimal.
    for (const char* text : {"", "123456789", "://x", "veskara://connect/1?password=%zz"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parseLink(text), std::nullopt);
    }
}

TEST(Links, SwitchWalkTable)
{
    // A row without `kind` expects no session at all; its `id` is then not compared.
    struct Row {
        const char* name;
        QStringList args;
        std::optional<UriLinkType> kind;
        QString id;
    };
    const Row rows[] = {
        {"later_switch_wins", {"--connect", "1", "--file-transfer", "2"}, UriLinkType::fileTransfer, "2"},
        {"rdp", {"--rdp", "9", "--password", "pw"}, UriLinkType::rdp, "9"},
        {"play", {"--play", "3"}, UriLinkType::remoteDesktop, "3"},
        {"admin_terminal", {"--terminal-admin", "4"}, UriLinkType::terminal, "4"},
        {"no_session", {"--password", "pw", "--relay"}, std::nullopt, ""},
        {"switch_without_value", {"--connect"}, std::nullopt, ""},
        {"unknown_skipped", {"--foo", "--view-camera", "6"}, UriLinkType::viewCamera, "6"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto switches = parseConnectionSwitches(row.args);
        // Once both sides agree on whether there is a session, the checks below can dereference
        // `switches` and `kind`.
        ASSERT_EQ(switches.has_value(), row.kind.has_value());
        if (!switches)
            continue;
        EXPECT_EQ(switches->kind, *row.kind);
        EXPECT_EQ(switches->id, row.id);
    }
    const auto rdp =
        parseConnectionSwitches({"--rdp", "9", "--password", "pw", "--relay", "--switch_uuid", "s"});
    ASSERT_TRUE(rdp);
    EXPECT_EQ(rdp->password, "pw");
    EXPECT_EQ(rdp->forceRelay, true);
    EXPECT_EQ(rdp->switchUuid, "s");
    // Without "--relay" the field has no value, which differs from false. It reaches the window's
    // parameters as a JSON null, as the RDP test below checks.
    EXPECT_EQ(parseConnectionSwitches({"--connect", "1"})->forceRelay, std::nullopt);
}

class LinkRequestTest : public WindowProcessTest {
protected:
    void SetUp() override
    {
        // The base fixture has to be set up before startProcess() is called on it.
        WindowProcessTest::SetUp();
        startProcess();
    }

    // Waits until the newest window of this kind is ready, expects it to be the only one and
    // returns the parameters it was launched with. If none came up it returns a null JSON value,
    // on which the callers' at() throws, so the test fails there too.
    nlohmann::ordered_json onlyWindowParams(WindowType kind)
    {
        // The isEmpty() test comes first because last() must not be called on an empty list.
        runUntil([&] {
            return !manager().windowsOf(kind).isEmpty() && ready.contains(manager().windowsOf(kind).last());
        });
        const QList<int> windows = manager().windowsOf(kind);
        EXPECT_EQ(windows.size(), 1);
        return windows.isEmpty() ? nlohmann::ordered_json()
                                 : process->instance(windows.first())->launchPlan().params;
    }
};

TEST_F(LinkRequestTest, CommandLineRdpOpensAPortForwardInRdpMode)
{
    EXPECT_TRUE(main->connectionRequests().handleUriLink({"--rdp", "9", "--password", "secret"}));
    const auto params = onlyWindowParams(WindowType::PortForward);
    EXPECT_EQ(params.at("isRDP"), true);
    EXPECT_EQ(params.at("password"), "secret");
    EXPECT_EQ(params.at("forceRelay"), nullptr);
}

TEST_F(LinkRequestTest, LinkAsFirstArgumentAndTerminalAdmin)
{
    // The link stands where a switch would. Its "relay" has no value and still forces the relay,
    // and "terminal-admin" opens an ordinary Terminal window after setting the admin flag in the
    // core.
    EXPECT_TRUE(main->connectionRequests().handleUriLink({"veskara://terminal-admin/5?relay"}));
    const auto params = onlyWindowParams(WindowType::Terminal);
    EXPECT_EQ(params.at("id"), "5");
    EXPECT_EQ(params.at("forceRelay"), true);
    EXPECT_TRUE(core->terminalAdminSet);
}

TEST_F(LinkRequestTest, InputThatAsksForNothingIsNotHandled)
{
    ConnectionRequests& requests = main->connectionRequests();
    EXPECT_FALSE(requests.handleUriLink({}));
    EXPECT_FALSE(requests.handleUriLink({"--password", "pw"}));
    EXPECT_FALSE(requests.handleUriLink({}, std::nullopt, QString("veskara://config/1")));
    EXPECT_FALSE(requests.handleUriLink({}, std::nullopt, QString("not a link")));
    // Brings the program forward: handled, and no session.
    EXPECT_TRUE(requests.handleUriLink({}, std::nullopt, QString("veskara:///")));
    // Lets queued work run first, so that a window opened late by one of the calls above would be
    // seen by the check.
    drainEvents();
    EXPECT_TRUE(facility().getAllSubWindowIds().isEmpty());
}

TEST_F(LinkRequestTest, ConnectInTheMainWindowStripsBlanksAndForcesTheRelay)
{
    // The key has no blanks, so it matches only if connect() strips them before asking the core.
    // Otherwise the fake would return the id unchanged, with "/r" still on it.
    core->relayIds.insert("123456789/r", "123456789");
    await(main->connectionRequests().connect(" 123 456 789/r ", ConnectRequest{.isViewCamera = true}));
    const auto params = onlyWindowParams(WindowType::ViewCamera);
    EXPECT_EQ(params.at("id"), "123456789");
    EXPECT_EQ(params.at("forceRelay"), true);
}

// The flag decides who gets the link: with true the app opens the window itself, with false the
// link goes to the core's sendUrlScheme().
TEST_F(LinkRequestTest, DeliveredLinksReachTheAppOrTheCore)
{
    main->connectionRequests().onDeliveredLink("veskara://file-transfer/77", true);
    EXPECT_EQ(onlyWindowParams(WindowType::FileTransfer).at("id"), "77");
    main->connectionRequests().onDeliveredLink("veskara://connect/78", false);
    // Hand-over to the core may finish after onDeliveredLink() has returned, hence the wait.
    runUntil([&] { return !core->sentUrls.isEmpty(); });
    EXPECT_EQ(core->sentUrls, QStringList{"veskara://connect/78"});
}

TEST(LinkChannel, ASecondStartHandsItsLinkOver)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A path inside the temporary folder keeps the test away from the channel of a program that is
    // really running.
    const QString name = folder.filePath("links");
    LinkChannel running(name);
    ASSERT_TRUE(running.listen());
    // Only this user may open the socket.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Masks out the owner's bits, so the check fails if group or others have even one permission.
    EXPECT_EQ(QFile::permissions(running.fullServerName()) & others, QFileDevice::Permissions{});
    QStringList received;
    QObject::connect(&running, &LinkChannel::linkReceived,
                     [&](const QString& link) { received.append(link); });

    LinkChannel second(name);
    // A name that already has a live listener is not taken over. This failure is what tells a
    // second start to hand its link over instead.
    EXPECT_FALSE(second.listen());
    EXPECT_TRUE(second.handOver("veskara://connect/1"));
    // `running` lives in the same thread, so the link arrives only while the event loop is turned
    // here.
    EXPECT_TRUE(runUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received, QStringList{"veskara://connect/1"});
    // One character above the limit; each "x" is one byte in UTF-8.
    EXPECT_FALSE(second.handOver(QString(LinkChannel::kMaxLinkBytes + 1, QLatin1Char('x'))));

    // Nobody listens under this name, so handing over must report failure and not pretend that the
    // link was delivered.
    LinkChannel nobody(name + QStringLiteral("-none"));
    EXPECT_FALSE(nobody.handOver("veskara://connect/1"));
    LinkChannel unsafe{QString()};
    EXPECT_FALSE(unsafe.listen());
    EXPECT_FALSE(unsafe.handOver("veskara://connect/1"));
}

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    // A null QByteArray removes the variable for the scope, while an empty but non-null one sets
    // it to empty text.
    ScopedEnv(const char* name, const QByteArray& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name))
    {
        // Read before the change below, or the destructor would put back the new value.
        m_old = qgetenv(name);
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    // m_had is needed because qgetenv() alone would not let an originally unset variable be told
    // from one set to empty text without a further check.
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass string
    // literals.
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

TEST(LinkChannel, LivesInAPrivateRuntimeFolderOrNowhere)
{
    QTemporaryDir runtime;
    QTemporaryDir temp;
    ASSERT_TRUE(runtime.isValid() && temp.isValid());
    // Removed so that a value from the surrounding environment cannot influence the name under
    // test.
    const ScopedEnv channel("VESKARA_LINK_CHANNEL", QByteArray());
    // QDir::tempPath() follows TMPDIR on Unix, which moves the fallback folder into `temp`. For
    // user id 1000 it is "veskara-1000" there.
    const ScopedEnv tmp("TMPDIR", QFile::encodeName(temp.path()));
    const QString fallback = temp.filePath(QStringLiteral("veskara-%1").arg(::getuid()));
    // Each row sets up the runtime folder and, if wanted, an existing fallback. A runtime folder
    // open to others is passed over for the fallback; a fallback open to others is not repaired or
    // used, and no name is given.
    const struct {
        const char* name;
        QByteArray runtimeDir;
        QFileDevice::Permissions runtimeMode;
        std::optional<QFileDevice::Permissions> fallbackMode; // a fallback folder that already exists
        QString expected;
    } rows[] = {
        {"private runtime folder", QFile::encodeName(runtime.path()),
         QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner, std::nullopt,
         runtime.filePath("veskara-links")},
        {"no runtime folder: a private one is made",
         QByteArray(),
         {},
         std::nullopt,
         fallback + "/veskara-links"},
        {"runtime folder others may enter", QFile::encodeName(runtime.path()),
         QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ExeOther |
             QFileDevice::WriteOther,
         std::nullopt, fallback + "/veskara-links"},
        {"existing fallback that others may read",
         QByteArray(),
         {},
         QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
             QFileDevice::ExeGroup,
         QString()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // An earlier row may have created the fallback, and a row without fallbackMode must start
        // with none.
        QDir(fallback).removeRecursively();
        if (row.fallbackMode) {
            ASSERT_TRUE(QDir().mkpath(fallback));
            ASSERT_TRUE(QFile::setPermissions(fallback, *row.fallbackMode));
        }
        // A null runtimeDir means that the row runs with XDG_RUNTIME_DIR unset, so the folder's
        // mode does not matter.
        if (!row.runtimeDir.isNull()) {
            ASSERT_TRUE(QFile::setPermissions(runtime.path(), row.runtimeMode));
        }
        // Lives for one turn of the loop, so the old value is back before the next row sets its
        // own.
        const ScopedEnv xdg("XDG_RUNTIME_DIR", row.runtimeDir);
        EXPECT_EQ(LinkChannel::defaultServerName(), row.expected);
        // The right path is not enough: a fallback that was just made must itself pass the privacy
        // check.
        if (row.expected == fallback + "/veskara-links") {
            EXPECT_TRUE(LinkChannel::isPrivateFolder(fallback));
        }
    }
    // The third row left the folder enterable and writable for others.
    QFile::setPermissions(runtime.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// A child process that runs as another user (nobody) until it ends; needs root to switch.
class OtherUser {
public:
    // Used both as user id and as group id.
    static constexpr uid_t kNobody = 65534;

    // Runs `body` in a child as nobody; its return value is the child's exit code.
    explicit OtherUser(const std::function<int()>& body)
    {
        m_pid = ::fork();
        if (m_pid == 0) {
            // The group must change first, because after setuid() the process no longer has the
            // right to change it. Exit code 100 marks a failed switch, so bodies should use other
            // codes. _exit() ends the child without running the parent's static destructors and
            // exit handlers a second time.
            if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                ::_exit(100);
            ::_exit(body());
        }
    }
    // The child's exit code, or -1.
    int wait()
    {
        // Blocks until the child ends. It returns -1 if there is no child left to wait for or if a
        // signal ended it.
        int status = 0;
        if (m_pid <= 0 || ::waitpid(m_pid, &status, 0) != m_pid || !WIFEXITED(status))
            return -1;
        // Marks the child as reaped, so the destructor does not signal a process id that the
        // system may have given to another process.
        m_pid = -1;
        return WEXITSTATUS(status);
    }
    // Asks without blocking, so it can be polled from an event loop. It also answers true if
    // fork() failed, with code() still at -1.
    bool exited()
    {
        int status = 0;
        // With WNOHANG, waitpid() returns 0 while the child is running, which leaves m_pid
        // unchanged.
        if (m_pid > 0 && ::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            m_pid = -1;
        }
        return m_pid <= 0;
    }
    // Filled in by exited() alone; after wait() the code is in that call's return value.
    int code() const { return m_code; }
    ~OtherUser()
    {
        // A child still running when a test ends early is killed and then reaped, so that it does
        // not remain as a zombie.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

private:
    pid_t m_pid = -1;
    int m_code = -1;
};

sockaddr_un socketAddress(const QString& path)
{
    // Zeroed, so the path copied below always ends with a null byte.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    // Copies at most one byte less than sun_path holds. A longer path would be cut and name
    // another file, so callers must keep paths short.
    std::memcpy(address.sun_path, bytes.constData(),
                std::min<size_t>(bytes.size(), sizeof address.sun_path - 1));
    return address;
}

TEST(LinkChannel, NeitherSideTrustsAPeerOfAnotherUser)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "switching to another user needs root";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Open to everyone, so that only the credentials check stands between the two users.
    ASSERT_TRUE(QFile::setPermissions(folder.path(), QFileDevice::Permissions(0x7777)));
    const QString foreignName = folder.filePath("foreign");

    // A server of another user: the link (it may carry a password) is not written to it.
    int ready[2];
    // The pipe tells the parent when the child's server is listening; without it the parent might
    // connect too early.
    ASSERT_EQ(::pipe(ready), 0);
    // Exit codes tell the outcomes apart: 0 if nothing was read, 1 if bytes arrived, 101 and 102
    // if the setup failed.
    OtherUser server([&] {
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un address = socketAddress(foreignName);
        if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 1) != 0)
            return 101;
        ::chmod(address.sun_path, 0777);
        const char byte = 1;
        if (::write(ready[1], &byte, 1) != 1)
            return 102;
        const int connection = ::accept(listener, nullptr, nullptr);
        char buffer[256];
        ssize_t total = 0;
        // Reads until the other side closes, so a single byte sent at any time before that is
        // counted.
        for (ssize_t got; (got = ::read(connection, buffer, sizeof buffer)) > 0;)
            total += got;
        return total == 0 ? 0 : 1;
    });
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    LinkChannel second(foreignName);
    // Needs both checks: the caller learns that the hand-over failed, and the child's exit code
    // proves that nothing was written before the refusal.
    EXPECT_FALSE(second.handOver("veskara://connect/1?password=secret"));
    EXPECT_EQ(server.wait(), 0) << "the server of another user read the link";

    // A client of another user: what it writes is never taken as a link.
    const QString ownName = folder.filePath("own");
    LinkChannel running(ownName);
    ASSERT_TRUE(running.listen());
    // Opens the socket file itself to everyone; otherwise the child's connect() would already fail
    // on file permissions and the credentials check would not be reached.
    ASSERT_TRUE(QFile::setPermissions(running.fullServerName(), QFileDevice::Permissions(0x7777)));
    QStringList received;
    QObject::connect(&running, &LinkChannel::linkReceived,
                     [&](const QString& link) { received.append(link); });
    OtherUser client([&] {
        const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un address = socketAddress(running.fullServerName());
        if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            return 101;
        // The newline ends the link, so it is complete and is not ignored for being cut short.
        // "sizeof link - 1" leaves out the terminating null byte.
        const char link[] = "veskara://connect/666\n";
        if (::write(socket, link, sizeof link - 1) != static_cast<ssize_t>(sizeof link - 1))
            return 102;
        char buffer[16];
        // Until the server drops the connection.
        while (::read(socket, buffer, sizeof buffer) > 0) {
        }
        return 0;
    });
    // The server under test runs in this process's event loop, so the loop must keep turning while
    // the child waits to be dropped. Calling wait() here would block both sides for good.
    ASSERT_TRUE(runUntil([&] { return client.exited(); }));
    EXPECT_EQ(client.code(), 0);
    // The same user still gets through, after the refused one.
    EXPECT_TRUE(LinkChannel(ownName).handOver("veskara://connect/1"));
    ASSERT_TRUE(runUntil([&] { return !received.isEmpty(); }));
    // An exact match also shows that the other user's link, number 666, was not received earlier.
    EXPECT_EQ(received, QStringList{"veskara://connect/1"});
}

} // namespace
