// The helper program itself on a stand-in installation: "--prepare", "--launch" and "--update"
// against a running host stand-in, the task tool stand-in and a packaged apply-entry probe.
#include "platform/processes.h"
#include "platform/service_control_store.h"
#include "support/envelope_signer.h"
#include "support/file_bytes.h"
#include "support/host_installation.h"
#include "support/package_builder.h"
#include "support/run_program.h"
#include "support/session_owners.h"
#include "support/task_tool.h"
#include "support/temp_windows_root.h"
#include "support/zip_writer.h"
#include "vesk_update_journal.h"
#include "vesk_update_paths.h"
#include "vesk_update_service.h"
#include "vesk_update_sessions.h"
#include "vesk_update_workspace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <thread>

namespace vesk {
namespace {

namespace fs = std::filesystem;

constexpr char updates[] = "C:\\Program Files\\Common Files\\Veskara\\Updates";
constexpr char installed_helper[] = "C:\\Program Files\\Veskara\\veskara-update-helper.exe";
constexpr char envelope_file[] = "C:\\Incoming\\envelope.json";
constexpr char archive_file[] = "C:\\Incoming\\package.zip";

// Whole seconds since 1970, used to date the signed manifest relative to the moment the test runs.
std::uint64_t unix_now() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

// Gives each test a running host of version 1.5.5, an empty session registry and a signed package
// for 1.5.6. The installed helper is the real program, while the one inside the package is a probe
// that writes down how it was started.
class HelperLaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GoogleTest skips the test body after this but still runs TearDown, so TearDown must cope
        // with an installation that was never built.
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs an elevated process";
        // The workspace root is created below this folder, so the folder has to exist first.
        root_.make_directories("C:\\Program Files\\Common Files");
        ASSERT_TRUE(create_workspace_root());
        test::install_task_tool(root_);
        host_.emplace(root_, "1.5.5");
        auto service = open_host_service("Tavrix", host_->executable());
        ASSERT_TRUE(service);
        ASSERT_TRUE(set_service_running(**service, true));
        // The session registry is keyed to the resolved path of the host, so the identity uses
        // that form and not the path as first written.
        const auto canonical = resolve_canonical(host_->executable(), "health-image");
        ASSERT_TRUE(canonical);
        identity_ = {"Tavrix", *canonical};
        ASSERT_TRUE(create_sessions_registry(updates, identity_));

        root_.make_directories("C:\\Program Files\\Veskara");
        fs::copy_file(VESKARA_HELPER_TESTING_BINARY, root_.native(installed_helper));
        // The tests run this file directly, so it needs the execute permission.
        fs::permissions(root_.native(installed_helper), fs::perms(0755));

        // The probe takes the helper's file name in the package. The copy that a launch starts is
        // therefore the probe, and no real installation is replaced.
        test::PackageContent content = {
            {"tavrix.exe", "MZ new host"},
            {"libtavrix.dll", "MZ new library"},
            {"veskara-update-helper.exe", test::read_file(VESKARA_APPLY_ENTRY_PROBE)}};
        const std::string zip = test::build_zip(test::package_entries(content, "1.5.6"));
        root_.make_directories("C:\\Incoming");
        root_.write_file(archive_file, zip);
        // Size and hash are those of the archive just written, so any change to the archive makes
        // the envelope disagree with it. The issue time lies 60 seconds back and so is not ahead
        // of the clock.
        root_.write_file(envelope_file, test::signed_manifest(test::manifest_for(
                                            unix_now() - 60, zip.size(), test::sha256_of(zip), "1.5.6")));
        ::setenv("VESKARA_PROBE_REPORT", report_.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("VESKARA_PROBE_REPORT");
        ::unsetenv("VESKARA_TEST_FAULTS");
        platform::stop_all_services();
    }

    // Runs the installed helper as a separate process. The arguments are taken by value because
    // the program's path is put in front of them.
    test::ProgramResult helper(std::vector<std::string> args) const {
        args.insert(args.begin(), root_.native(installed_helper));
        return test::run_program(args);
    }
    std::string transaction(const std::string& id) const { return root_.native(updates) + "/txn-" + id; }
    // Reads the journal from disk, so it shows what another process would find and not a state
    // held in memory. A record that does not parse gives "unreadable", which makes the comparison
    // fail with a clear value.
    std::string phase(const std::string& id) const {
        const auto record = parse_journal_record(test::read_file(transaction(id) + "/recovery.json"));
        return record ? std::string(phase_word(record->phase)) : "unreadable";
    }
    // On success the helper prints the new transaction id, 32 lower-case hex digits, and a
    // newline. Only the first 32 characters are returned, which drops the newline. A failed run is
    // recorded but does not stop the caller.
    std::string prepare() const {
        const auto result = helper({"--prepare", envelope_file, archive_file});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_TRUE(std::regex_match(result.out, std::regex("[0-9a-f]{32}\n"))) << result.out;
        return result.out.substr(0, 32);
    }
    // The probe's two lines, once it has written them.
    std::string probe_report() const {
        // The copy runs on after the launching helper has returned, so its report has to be polled
        // for: 400 rounds of 50 ms, or about 20 seconds at most.
        for (int i = 0; i < 400 && !fs::exists(report_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return fs::exists(report_) ? test::read_file(report_) : "no report";
    }
    // Phase in the published receipt, which is kept apart from the journal. Tests compare both,
    // because a receipt can lag behind or be absent.
    std::string receipt_phase() const {
        const std::string latest =
            root_.native("C:\\Program Files\\Common Files\\Veskara Update Status") + "/latest.json";
        return fs::exists(latest)
                   ? nlohmann::json::parse(test::read_file(latest)).at("phase").get<std::string>()
                   : "none";
    }
    // The task's name is derived from the transaction id alone, so it can be looked up without the
    // stored marker.
    bool task_registered(const std::string& id) const {
        return test::stored_task_definition(root_, "\\Veskara-Update-Recovery-" + id).has_value();
    }

    // Declared first because report_ takes its path from root_ when the fixture is constructed,
    // and members are initialised in order of declaration.
    test::TempWindowsRoot root_;
    std::optional<test::HostInstallation> host_;
    Identity identity_;
    std::string report_ = root_.root() + "/probe-report.txt";
};

// Follows one transaction from preparation to the started copy, then tries to launch it again and
// to enter through other paths.
TEST_F(HelperLaunchTest, PreparesThenLaunchesTheCopyWhichFindsEverythingInPlace) {
    const std::string id = prepare();
    EXPECT_EQ(phase(id), "Prepared");
    for (const char* name :
         {"original.zip", "envelope.json", "staged", "helper", "helper-tree.json", "update.lock"})
        EXPECT_TRUE(fs::exists(transaction(id) + "/" + name)) << name;
    EXPECT_EQ(test::read_file(transaction(id) + "/envelope.json"),
              test::read_file(root_.native(envelope_file)));

    const auto launched = helper({"--launch", id});
    EXPECT_EQ(launched.exit_code, 0) << launched.err;
    EXPECT_TRUE(std::regex_match(launched.out, std::regex("[1-9][0-9]*\n"))) << launched.out;
    const std::string report = probe_report();
    // The leading number counts the arguments: the switch, the id, and a process id with its start
    // time make four.
    EXPECT_TRUE(report.starts_with("4 --apply " + id + " ")) << report;
    EXPECT_TRUE(report.ends_with("\nok\n")) << report;
    EXPECT_EQ(phase(id), "Quiescing");
    EXPECT_TRUE(task_registered(id));
    EXPECT_EQ(receipt_phase(), "Quiescing");

    // The transaction has left Prepared, so it cannot be launched twice. The message is the
    // general one and gives no reason.
    const auto again = helper({"--launch", id});
    EXPECT_EQ(again.exit_code, 4);
    EXPECT_EQ(again.err, "Update helper handoff refused\n");

    // Only the copy itself may enter: through a link to it, yes; as an identical file elsewhere, no.
    const std::string copy = transaction(id) + "/helper/veskara-update-helper.exe";
    fs::create_symlink(copy, root_.root() + "/link.exe");
    fs::copy_file(copy, root_.root() + "/twin.exe");
    // Supplies a parent that has already ended, so the copy has nothing to wait for. The start
    // time is read before the child is collected, since its process entry is gone afterwards.
    const pid_t parent = ::fork();
    if (parent == 0)
        ::_exit(0);
    const auto parent_start = platform::process_start_time(static_cast<std::uint32_t>(parent));
    ::waitpid(parent, nullptr, 0);
    for (const auto& [program, outcome] :
         {std::pair{"link.exe", "ok"}, std::pair{"twin.exe", "helper-entry"}}) {
        SCOPED_TRACE(program);
        // The report of the previous run has to go first, or probe_report would return it at once
        // instead of waiting for the new one.
        fs::remove(report_);
        // The fallback is 1 and not 0, because a start time of 0 is refused as no process at all.
        test::run_program({root_.root() + "/" + program, "--apply", id, std::to_string(parent),
                           std::to_string(parent_start ? *parent_start : 1)});
        EXPECT_TRUE(probe_report().ends_with(std::string("\n") + outcome + "\n")) << probe_report();
    }
}

// A refusal at this stage comes before any change: the journal stays at Prepared and no recovery
// task is registered, so the same transaction can still be used.
TEST_F(HelperLaunchTest, ALiveSessionOwnerRefusesTheLaunchAndKeepsThePreparation) {
    const std::string id = prepare();
    // The test process itself serves as the session owner. Its real id and start time make the
    // entry count as live for as long as the test runs.
    const auto self = platform::current_process_identity();
    ASSERT_TRUE(self);
    test::add_session_owners(updates, identity_,
                             {Owner{self->process_id, self->process_start, test::owner_token(1)}});
    const auto launched = helper({"--launch", id});
    EXPECT_EQ(launched.exit_code, 4);
    EXPECT_EQ(launched.out, "");
    EXPECT_EQ(launched.err, "Update helper handoff refused\n");
    EXPECT_EQ(phase(id), "Prepared");
    EXPECT_FALSE(task_registered(id));
}

// The injected fault denies the start of the copied helper, after the transaction has been
// committed to launching. The journal and the receipt must then both end at RolledBack.
TEST_F(HelperLaunchTest, ACopyThatCannotStartRollsTheLaunchBack) {
    const std::string id = prepare();
    ::setenv("VESKARA_TEST_FAULTS", "start|*\\helper\\veskara-update-helper.exe|access-denied", 1);
    const auto launched = helper({"--launch", id});
    ::unsetenv("VESKARA_TEST_FAULTS");
    EXPECT_EQ(launched.exit_code, 4);
    EXPECT_EQ(launched.err, "Update helper handoff refused\n");
    EXPECT_EQ(phase(id), "RolledBack");
    EXPECT_EQ(receipt_phase(), "RolledBack");
    EXPECT_FALSE(task_registered(id)) << "the receipt was published, so the task was removed";
    // The marker stays in the transaction even though the task it describes has been removed.
    EXPECT_TRUE(fs::exists(transaction(id) + "/recovery-task.json"));
}

// The fault hits the opening of the marker file. The task is registered before its marker is
// written, so the cleanup cannot depend on the marker.
TEST_F(HelperLaunchTest, AMarkerThatCannotBeWrittenLeavesNoTaskBehind) {
    const std::string id = prepare();
    ::setenv("VESKARA_TEST_FAULTS", "open|*recovery-task.json|access-denied", 1);
    const auto launched = helper({"--launch", id});
    ::unsetenv("VESKARA_TEST_FAULTS");
    EXPECT_EQ(launched.exit_code, 4);
    EXPECT_EQ(launched.err, "Update helper handoff refused\n");
    EXPECT_EQ(phase(id), "RolledBack");
    EXPECT_FALSE(fs::exists(transaction(id) + "/recovery-task.json"));
    EXPECT_FALSE(task_registered(id)) << "registered, then removed by the name its transaction id gives";
}

TEST_F(HelperLaunchTest, UpdatePreparesAndLaunchesSilentlyAndTheCopyWaitsForTheClient) {
    // The client's last act is its marker: a copy that waited for it reports only after that.
    const std::string marker = root_.root() + "/client-ended";
    const pid_t client = ::fork();
    if (client == 0) {
        // The delay leaves the client alive while the helper prepares and launches. A copy that
        // did not wait could report before the marker exists.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::close(::open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        ::_exit(0);
    }
    // Together with the process id this names the client exactly, so a later process that reuses
    // the id is not taken for it.
    const auto start = platform::process_start_time(static_cast<std::uint32_t>(client));
    ASSERT_TRUE(start);
    // The client stays unreaped: an ended process that is still a zombie counts as ended.
    const auto updated =
        helper({"--update", envelope_file, archive_file, std::to_string(client), std::to_string(*start)});
    EXPECT_EQ(updated.exit_code, 0) << updated.err;
    EXPECT_EQ(updated.out, "");
    EXPECT_EQ(updated.err, "");
    const std::string report = probe_report();
    EXPECT_TRUE(fs::exists(marker)) << "the copy reported before its client ended";
    // Six arguments instead of the four of a plain launch: the client's process id and start time
    // are added at the end, as the check below confirms.
    EXPECT_TRUE(report.starts_with("6 --apply ")) << report;
    EXPECT_TRUE(report.ends_with(" " + std::to_string(client) + " " + std::to_string(*start) + "\nok\n"))
        << report;
    ::waitpid(client, nullptr, 0);
}

// Each case breaks one input and keeps the other good, so the word printed belongs to that one
// fault.
TEST_F(HelperLaunchTest, BadInputIsRefusedWithItsWordAndNothingElse) {
    const std::string envelope = test::read_file(root_.native(envelope_file));
    const std::string archive = test::read_file(root_.native(archive_file));
    struct Case {
        const char* name;
        // Runs just before the helper and writes the file the case needs. Cases about the form of
        // a path need none.
        std::function<void()> arrange;
        std::vector<std::string> args;
        const char* word;
    };
    const std::string big = "C:\\Incoming\\big.json";
    const std::string short_zip = "C:\\Incoming\\short.zip";
    const std::string other_zip = "C:\\Incoming\\other.zip";
    // The path cases share one word, and so does an existing folder. The file cases then go
    // through the size limit, the claimed size and the hash in turn.
    const Case cases[] = {
        {"verbatim path",
         [] {},
         {"\\\\?\\C:\\Incoming\\envelope.json", archive_file},
         "handoff-local-source"},
        {"UNC path", [] {}, {"\\\\server\\share\\envelope.json", archive_file}, "handoff-local-source"},
        {"drive-relative path", [] {}, {"C:envelope.json", archive_file}, "handoff-local-source"},
        {"alternate stream",
         [] {},
         {envelope_file, "C:\\Incoming\\package.zip:stream"},
         "handoff-local-source"},
        {"dot-dot",
         [] {},
         {"C:\\Incoming\\..\\Incoming\\envelope.json", archive_file},
         "handoff-local-source"},
        {"a folder", [] {}, {"C:\\Incoming", archive_file}, "handoff-local-source"},
        {"envelope of 65,537 bytes",
         [&] { root_.write_file(big, envelope + std::string(65537 - envelope.size(), ' ')); },
         {big, archive_file},
         "handoff-envelope"},
        {"archive a byte short",
         [&] { root_.write_file(short_zip, archive.substr(1)); },
         {envelope_file, short_zip},
         "handoff-size"},
        {"archive with other bytes",
         [&] {
             std::string changed = archive;
             // Flipping one bit in the middle keeps the length, so the size check passes and the
             // hash has to find the change.
             changed[changed.size() / 2] ^= 1;
             root_.write_file(other_zip, changed);
         },
         {envelope_file, other_zip},
         "handoff-hash"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        std::vector<std::string> args = {"--prepare"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto result = helper(args);
        // Preparation names its reason after a fixed prefix, unlike a refused launch. Standard
        // output stays empty, so a caller cannot mistake the result for an id.
        EXPECT_EQ(result.exit_code, 4);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, std::string("Update preparation refused: ") + c.word + "\n");
    }
    EXPECT_TRUE(fs::exists(root_.native(envelope_file))) << "nothing deleted";
    // The first id has the right length but capital letters, the second only 31 digits. Both fail
    // the rule of 32 lower-case hex digits.
    for (const char* id : {"0123456789ABCDEF0123456789ABCDEF", "0123456789abcdef0123456789abcde"}) {
        const auto launched = helper({"--launch", id});
        EXPECT_EQ(launched.err, "Update helper handoff refused\n");
    }
}

} // namespace
} // namespace vesk
