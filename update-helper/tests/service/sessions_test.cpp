/*
 * Checks the sessions registry, its lock and the session barrier on real files below a temporary
 * Windows-style root. The fixture creates the updates directory; tests then place files,
 * directories or a link in it, call the service functions and compare the word of the result,
 * where an empty word means success. Where a second process matters, a forked child makes the call
 * and sends its word back through a pipe. Owners are told apart by pid, start time and token, and
 * a live one makes the update barrier refuse.
 */
#include "vesk_update_barrier.h"
#include "vesk_update_sessions.h"

#include "platform/processes.h"
#include "platform/test_hooks.h"
#include "support/run_async.h"
#include "support/session_owners.h"
#include "support/temp_windows_root.h"

#include <gtest/gtest.h>

#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

namespace vesk {
namespace {

constexpr char root_path[] = R"(C:\Program Files\Common Files\Veskara\Updates)";
const Identity identity{"Tavrix", R"(C:\Program Files\Tavrix\tavrix.exe)"};

// Runs `work` in a child process, which reports its word back and then, when `hold` is set, waits
// for the parent to let it end (so that what it acquired stays held meanwhile).
class ChildProcess {
public:
    // Returns only after the child has closed its report pipe, so whatever `work` acquired is
    // already held when the parent goes on. No sleep or retry is needed.
    ChildProcess(const std::function<std::string()>& work, bool hold) {
        // `report` carries the word from child to parent. Nothing is ever written to `release`;
        // closing the parent's end is the signal.
        int report[2], release[2];
        if (::pipe(report) != 0 || ::pipe(release) != 0)
            std::abort();
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(report[0]);
            ::close(release[1]);
            const std::string word = work();
            (void)!::write(report[1], word.data(), word.size());
            ::close(report[1]);
            // The read ends with 0 bytes once the parent closes its end. For this the child must
            // have closed its own copy of release[1], or it would wait for itself.
            char byte;
            if (hold)
                (void)!::read(release[0], &byte, 1);
            ::_exit(0);
        }
        ::close(report[1]);
        ::close(release[0]);
        m_release = release[1];
        char buffer[128];
        ssize_t got;
        // Reads up to end of file, which comes only because the parent closed its copy of
        // report[1] first. A child that dies before reporting leaves the word empty.
        while ((got = ::read(report[0], buffer, sizeof buffer)) > 0)
            m_word.append(buffer, static_cast<std::size_t>(got));
        ::close(report[0]);
    }
    ~ChildProcess() { finish(); }

    const std::string& word() const { return m_word; }
    // Ends the child and returns its exit status.
    int finish() {
        // A second call, such as the destructor's after an explicit finish(), returns the stored
        // status and does not close or wait again.
        if (m_pid <= 0)
            return m_status;
        ::close(m_release);
        ::waitpid(m_pid, &m_status, 0);
        m_pid = -1;
        return m_status;
    }

private:
    pid_t m_pid = -1;
    int m_release = -1;
    // The raw waitpid status: 0 for a normal exit with code 0, another value for a non-zero code
    // or a signal, and -1 as long as no child was reaped.
    int m_status = -1;
    std::string m_word;
};

class SessionsTest : public ::testing::Test {
protected:
    SessionsTest() { m_root.make_directories(root_path); }

    // Turns a bare file name into the native path under root_path, so tests can touch the same
    // file that the service functions reach by its Windows path.
    std::string file(std::string_view name) const {
        return m_root.native(std::string(root_path) + "\\" + std::string(name));
    }
    void write(std::string_view name, std::string_view text) const {
        std::ofstream(file(name), std::ios::binary | std::ios::trunc) << text;
    }
    std::string read(std::string_view name) const {
        std::ifstream in(file(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The word is copied into m_last before the temporary result ends. The returned view points
    // there and is valid until the next call.
    std::string_view require_word() {
        return m_last = std::string(test::word_of(require_sessions_registry(root_path, identity))), m_last;
    }

    // A registry text with the given owners, checksummed unless `checksum` is given.
    static std::string registry_text(const std::vector<Owner>& owners, std::string checksum = "") {
        // The checksum is computed over the owners as given, even invalid ones, so a row with a
        // bad owner is refused for the owner and not for its checksum.
        SessionsRecord record{1, identity, owners, {}};
        record.checksum = checksum.empty() ? sessions_checksum(record) : checksum;
        Json list = Json::array();
        for (const Owner& owner : owners)
            list.push_back({{"pid", owner.pid}, {"started", owner.started}, {"token", owner.token}});
        return write_json(
            Json{{"schema", 1},
                 {"identity", {{"service", identity.service}, {"executable", identity.executable}}},
                 {"owners", list},
                 {"checksum", record.checksum}});
    }

    // Names the test process itself, which is sure to be running throughout the test. `number`
    // only makes the token differ.
    Owner live_owner(unsigned number) const {
        return {platform::current_process_id(), *platform::process_start_time(platform::current_process_id()),
                test::owner_token(number)};
    }

    test::TempWindowsRoot m_root;
    std::string m_last;
};

TEST_F(SessionsTest, CreatesAnEmptyCheckedRegistryOnce) {
    ASSERT_EQ(test::word_of(create_sessions_registry(root_path, identity)), "");
    // The checksum covers the compact array of schema, identity and owners, without keys for these
    // three and without the checksum itself.
    const std::string covered =
        R"([1,{"service":"Tavrix","executable":"C:\\Program Files\\Tavrix\\tavrix.exe"},[]])";
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(covered.data()), covered.size());
    // Holds 64 hex digits and the terminator. The last pass writes at offset 62 and puts its
    // terminating zero at index 64.
    char hex[65];
    for (int i = 0; i < 32; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    // Compares the exact bytes, so key order and the absence of white space are part of what is
    // checked.
    EXPECT_EQ(
        read("sessions.json"),
        R"({"schema":1,"identity":{"service":"Tavrix","executable":"C:\\Program Files\\Tavrix\\tavrix.exe"},"owners":[],"checksum":")" +
            std::string(hex) + R"("})");
    EXPECT_EQ(require_word(), "");
    EXPECT_FALSE(std::filesystem::exists(file("sessions.next")));
    EXPECT_EQ(test::word_of(create_sessions_registry(root_path, identity)), "sessions-already-initialized");
}

// Directories take the place of the two files, so creation has to refuse on the presence of an
// entry, without any readable content.
TEST_F(SessionsTest, CreationRefusesAnyExistingEntry) {
    std::filesystem::create_directory(file("sessions.json"));
    EXPECT_EQ(test::word_of(create_sessions_registry(root_path, identity)), "sessions-already-initialized");
    std::filesystem::remove(file("sessions.json"));
    std::filesystem::create_directory(file("sessions.next"));
    EXPECT_EQ(test::word_of(create_sessions_registry(root_path, identity)), "sessions-pending");
}

TEST_F(SessionsTest, CrashDuringTheFirstWriteDoesNotBlockCreationForEver) {
    // The crash point is set in the child's environment only, so the parent's own creation below
    // runs to its end.
    ChildProcess crashed(
        [] {
            ::setenv(platform::test_crash_point_variable, "sessions-next-written", 1);
            return std::string(test::word_of(create_sessions_registry(root_path, identity)));
        },
        false);
    EXPECT_NE(crashed.finish(), 0);
    ASSERT_TRUE(std::filesystem::exists(file("sessions.next")));
    ASSERT_FALSE(std::filesystem::exists(file("sessions.json")));

    // A plain sessions.next left by the crash does not count as pending when sessions.json is
    // absent, unlike the directory of that name in the test above.
    EXPECT_EQ(test::word_of(create_sessions_registry(root_path, identity)), "");
    EXPECT_FALSE(std::filesystem::exists(file("sessions.next")));
    EXPECT_EQ(require_word(), "");
}

TEST_F(SessionsTest, ReadRefusals) {
    const Owner a{10, 20, test::owner_token(1)};
    const Owner b{11, 21, test::owner_token(2)};
    std::string valid = registry_text({a});
    // Edits the first match in the valid text and keeps the old checksum. `from` must occur there,
    // since replace throws on a position of npos.
    const auto replaced = [&](std::string_view from, std::string_view to) {
        std::string text = valid;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // One owner more than allowed. Pids start at 1 because 0 is refused, and tokens differ so that
    // the duplicate check cannot answer first.
    std::vector<Owner> too_many;
    for (unsigned i = 0; i < max_session_owners + 1; ++i)
        too_many.push_back({i + 1, 7, test::owner_token(i)});
    // Some rows break two rules at once and so fix the order of checks: "schema 2" also has a
    // stale checksum, yet must give sessions-binding. The padded rows show that trailing spaces
    // are accepted but count towards the size, up to exactly max_sessions_bytes.
    const struct {
        const char* name;
        std::string text;
        const char* word;
    } rows[] = {
        {"valid", valid, ""},
        {"array form",
         R"([1,{"service":"Tavrix","executable":"C:\\Program Files\\Tavrix\\tavrix.exe"},[],")" +
             sessions_checksum({1, identity, {}, {}}) + "\"]",
         ""},
        {"4096 owners", registry_text({too_many.begin(), too_many.end() - 1}), ""},
        {"4097 owners", registry_text(too_many), "sessions-binding"},
        {"unknown key", replaced(R"("schema":1,)", R"("schema":1,"extra":1,)"), "sessions-format"},
        {"no checksum", replaced(R"(,"checksum":)", R"(,"x":)"), "sessions-format"},
        {"text after the record", valid + " x", "sessions-format"},
        {"pid as text", replaced(R"("pid":10)", R"("pid":"10")"), "sessions-format"},
        {"schema 2", replaced(R"("schema":1,)", R"("schema":2,)"), "sessions-binding"},
        {"another service", replaced(R"("service":"Tavrix")", R"("service":"Other")"), "sessions-binding"},
        {"executable in other case", replaced("tavrix.exe", "TAVRIX.exe"), "sessions-binding"},
        {"pid 0", registry_text({{0, 20, a.token}}), "sessions-owner"},
        {"started 0", registry_text({{10, 0, a.token}}), "sessions-owner"},
        {"upper-case token", registry_text({{10, 20, std::string(64, 'A')}}), "sessions-owner"},
        {"equal tokens", registry_text({a, {b.pid, b.started, a.token}}), "sessions-duplicate"},
        {"bad checksum", registry_text({a}, std::string(64, '0')), "sessions-checksum"},
        {"exactly 2 MiB", valid + std::string(max_sessions_bytes - valid.size(), ' '), ""},
        {"one byte over 2 MiB", valid + std::string(max_sessions_bytes + 1 - valid.size(), ' '),
         "sessions-size"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        write("sessions.json", row.text);
        EXPECT_EQ(require_word(), row.word);
    }
    std::filesystem::remove(file("sessions.json"));
    EXPECT_EQ(require_word(), "sessions-not-initialized");
    // A missing file and an entry that is no file give different words.
    std::filesystem::create_directory(file("sessions.json"));
    EXPECT_EQ(require_word(), "sessions-file");
}

TEST_F(SessionsTest, LockChecksTheIdentityFirstAndExcludesOthers) {
    for (const char* service : {"", "Tavrix.exe", "a b"}) {
        EXPECT_EQ(test::word_of(lock_sessions_registry(root_path, {service, identity.executable})),
                  "sessions-identity");
    }
    EXPECT_EQ(test::word_of(lock_sessions_registry(root_path, {std::string(129, 'a'), identity.executable})),
              "sessions-identity");
    // The refusals above must come before the lock file is created, so a bad service name leaves
    // nothing on disk.
    EXPECT_FALSE(std::filesystem::exists(file("sessions.lock")));
    // A name of 128 characters passes, which shows in the error now being about the path with its
    // ".." part.
    EXPECT_EQ(
        test::word_of(lock_sessions_registry(root_path, {std::string(128, 'a'), R"(C:\a\..\tavrix.exe)"})),
        "service-path");

    // Kept in a variable so that the lock stays held for both refusals below, one in this process
    // and one in a child.
    const auto held = lock_sessions_registry(root_path, identity);
    ASSERT_TRUE(held);
    EXPECT_EQ(test::word_of(lock_sessions_registry(root_path, identity)), "sessions-locked");
    ChildProcess other([] { return std::string(test::word_of(lock_sessions_registry(root_path, identity))); },
                       false);
    EXPECT_EQ(other.word(), "sessions-locked");
}

TEST_F(SessionsTest, PruneDropsEndedOwnersAndKeepsLiveOnes) {
    ASSERT_EQ(test::word_of(create_sessions_registry(root_path, identity)), "");
    // An owner whose process has ended and been reaped.
    const pid_t ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    // The start time has to be read before waitpid: an ended child keeps its process entry until
    // it is reaped, and then the entry is gone.
    const auto ended_start = platform::process_start_time(static_cast<std::uint32_t>(ended));
    ::waitpid(ended, nullptr, 0);
    ASSERT_TRUE(ended_start);
    const Owner live = live_owner(1);
    const Owner gone{static_cast<std::uint32_t>(ended), *ended_start, test::owner_token(2)};
    // The pid of a running process with another start time stands for a pid that was given out
    // again, so this owner counts as ended.
    const Owner reused{live.pid, live.started + 1, test::owner_token(3)};
    test::add_session_owners(root_path, identity, {gone, live, reused});
    write("sessions.next", "left over");

    // The live owner still causes a refusal, but the ended ones must have been removed from the
    // stored registry all the same.
    EXPECT_EQ(test::word_of(prune_session_owners(root_path, identity)), "update-sessions-active");
    auto lock = lock_sessions_registry(root_path, identity);
    ASSERT_TRUE(lock);
    const auto record = read_sessions_registry(*lock);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->owners, std::vector<Owner>{live});
    EXPECT_FALSE(std::filesystem::exists(file("sessions.next")));
}

TEST_F(SessionsTest, ProcessLiveness) {
    const Owner self = live_owner(1);
    EXPECT_EQ(process_is_running(self.pid, self.started).value(), true);
    EXPECT_EQ(process_is_running(self.pid, self.started + 1).value(), false);
    // A pid so high that no process is expected to have it. The answer must be a plain false, not
    // an error, as value() is taken directly.
    EXPECT_EQ(process_is_running(0x7ffffff0, 1).value(), false);
}

// The barrier matrix across two processes: the child holds the first kind, this process asks
// for the second.
TEST_F(SessionsTest, BarrierMatrixAcrossProcesses) {
    // The refusal word follows from the request, not from the holder: a refused exclusive request
    // gives update-sessions-active even against another exclusive holder, and a refused shared one
    // gives update-in-progress.
    const struct {
        bool held_exclusive;
        bool request_exclusive;
        const char* word;
    } rows[] = {
        {false, false, ""},
        {false, true, "update-sessions-active"},
        {true, false, "update-in-progress"},
        {true, true, "update-sessions-active"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.held_exclusive ? "exclusive" : "shared") + " held, " +
                     (row.request_exclusive ? "exclusive" : "shared") + " asked");
        // Declared outside the lambda so that, in the child, the barrier outlives `work` and stays
        // held during the wait. The parent's copy stays empty.
        std::optional<SessionBarrier> child_barrier;
        ChildProcess holder(
            [&] {
                auto barrier = acquire_session_barrier(root_path, row.held_exclusive);
                const std::string word(test::word_of(barrier));
                if (barrier)
                    child_barrier.emplace(std::move(*barrier));
                return word;
            },
            true);
        ASSERT_EQ(holder.word(), "");
        // A barrier granted here is a temporary that is released at the end of the statement, so
        // it cannot disturb the exclusive request below.
        EXPECT_EQ(test::word_of(acquire_session_barrier(root_path, row.request_exclusive)), row.word);
        holder.finish();
        // Released with the holder's end.
        EXPECT_EQ(test::word_of(acquire_session_barrier(root_path, true)), "");
    }
}

// Holding is tied to the handle and not to the process, so a process can be refused by its own
// barrier.
TEST_F(SessionsTest, SecondHandleInTheSameProcessConflictsToo) {
    const auto held = acquire_session_barrier(root_path, true);
    ASSERT_TRUE(held);
    EXPECT_EQ(test::word_of(acquire_session_barrier(root_path, false)), "update-in-progress");
}

TEST_F(SessionsTest, BarrierFileMustBeAPlainFile) {
    std::filesystem::create_directory(file("session-barrier.lock"));
    const auto word = test::word_of(acquire_session_barrier(root_path, false));
    // Either word will do, as a directory may be refused when it is opened or when its type is
    // checked.
    EXPECT_TRUE(word == "barrier-file" || word == "barrier-open") << word;
    std::filesystem::remove(file("session-barrier.lock"));
    // The link's target does not exist, so an open that followed the link could create it and
    // succeed.
    std::filesystem::create_symlink(file("elsewhere"), file("session-barrier.lock"));
    EXPECT_NE(test::word_of(acquire_session_barrier(root_path, false)), "");
}

TEST_F(SessionsTest, UpdateBarrierNeedsARegistryWithoutLiveOwners) {
    EXPECT_EQ(test::word_of(acquire_update_barrier(root_path, identity)), "sessions-not-initialized");
    ASSERT_EQ(test::word_of(create_sessions_registry(root_path, identity)), "");
    {
        // The inner block releases this barrier before an owner is added, so the later refusal
        // cannot be due to it.
        const auto barrier = acquire_update_barrier(root_path, identity);
        ASSERT_TRUE(barrier) << test::word_of(barrier);
        EXPECT_EQ(
            test::word_of(check_barrier_identity(*barrier, root_path, identity.service, identity.executable)),
            "");
        // Only the drive letter's case differs, and the root must still match. The three checks
        // after this change one field each and must fail.
        EXPECT_EQ(
            test::word_of(check_barrier_identity(*barrier, R"(c:\Program Files\Common Files\Veskara\Updates)",
                                                 identity.service, identity.executable)),
            "");
        EXPECT_EQ(test::word_of(check_barrier_identity(*barrier, root_path, "Other", identity.executable)),
                  "barrier-identity");
        EXPECT_EQ(test::word_of(
                      check_barrier_identity(*barrier, root_path, identity.service, R"(C:\x\tavrix.exe)")),
                  "barrier-identity");
        EXPECT_EQ(test::word_of(
                      check_barrier_identity(*barrier, R"(C:\Other)", identity.service, identity.executable)),
                  "barrier-identity");
    }
    test::add_session_owners(root_path, identity, {live_owner(7)});
    EXPECT_EQ(test::word_of(acquire_update_barrier(root_path, identity)), "update-sessions-active");
    // The refused request left no barrier behind.
    EXPECT_EQ(test::word_of(acquire_session_barrier(root_path, false)), "");
}

} // namespace
} // namespace vesk
