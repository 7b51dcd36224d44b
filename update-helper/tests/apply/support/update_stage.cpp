/*
 * Builds a Windows drive in a temporary folder, with a host service and the update helper
 * installed, and runs the helper on it as real processes. The UpdateStage constructor installs
 * everything, keeps the installation's files in m_old_tree and, if asked, prepares the workspace
 * and starts the service. write_package then makes signed packages for helper, which waits for its
 * direct child, or update, which also follows the copy that works on after it. boot plays a
 * restart: it ends processes, starts automatic services and runs the scheduled tasks. The other
 * methods read the outcome from the disk and from /proc, so they show the state at the time of the
 * call.
 */
#include "support/update_stage.h"

#include "platform/drives.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/service_control_store.h"
#include "platform/test_hooks.h"
#include "support/envelope_signer.h"
#include "support/file_bytes.h"
#include "support/package_builder.h"
#include "support/task_tool.h"
#include "support/zip_writer.h"
#include "vesk_update_paths.h"
#include "vesk_update_receipt.h"
#include "vesk_update_service.h"
#include "vesk_update_workspace.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

namespace vesk::test {
namespace {

namespace fs = std::filesystem;

std::uint64_t unix_now() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

// Keys are paths relative to the folder with forward slashes. Folders get no entry, so an empty
// one does not show in a comparison, and a missing folder gives an empty tree.
FileTree read_tree(const std::string& folder) {
    FileTree tree;
    if (!fs::exists(folder))
        return tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_directory())
            tree[fs::relative(entry.path(), folder).generic_string()] = read_file(entry.path());
    }
    return tree;
}

// Runs argv with its standard output and error appended to the two files; env replaces the
// whole environment when clean, else adds to it. Returns the exit code (-1: no normal end).
int run_to_files(const std::vector<std::string>& argv, const std::string& out, const std::string& err,
                 const std::map<std::string, std::string>& env, bool clean,
                 const std::string& directory = {}) {
    // Holds pointers into argv's strings, which exec needs as a list ended by a null pointer. It
    // is built before the fork, so the child has little left to do.
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> entries;
    for (const auto& [key, value] : env)
        entries.push_back(key + "=" + value);
    const pid_t child = ::fork();
    if (child == 0) {
        const int input = ::open("/dev/null", O_RDONLY);
        // Opened for appending, so several programs can share one file in turn, as the tasks of
        // boot do; a caller that wants one run's output removes the file first.
        const int output = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        const int error = ::open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ::dup2(input, 0);
        ::dup2(output, 1);
        ::dup2(error, 2);
        // Exit code 126 means the directory could not be entered, 127 that the program could not
        // be started. _exit leaves without flushing stream buffers the child inherited, which
        // would otherwise be written twice.
        if (!directory.empty() && ::chdir(directory.c_str()) != 0)
            ::_exit(126);
        if (clean) {
            std::vector<char*> environment;
            for (auto& entry : entries)
                environment.push_back(entry.data());
            environment.push_back(nullptr);
            ::execve(args[0], args.data(), environment.data());
        } else {
            // Changes the child's own environment, so the test process keeps its variables.
            for (const auto& [key, value] : env)
                ::setenv(key.c_str(), value.c_str(), 1);
            ::execv(args[0], args.data());
        }
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string windows_to_native(const TempWindowsRoot& root, std::string_view path) {
    return root.native(strip_verbatim_prefix(path));
}

} // namespace

::testing::AssertionResult same_tree(const FileTree& actual, const FileTree& expected) {
    // Two passes are needed: the first finds extra and differing files, the second those that are
    // missing. All differences are gathered, so one failure message shows the whole picture.
    std::string differences;
    for (const auto& [path, bytes] : actual) {
        const auto other = expected.find(path);
        if (other == expected.end())
            differences += " " + path + " (unexpected)";
        else if (other->second != bytes)
            differences += " " + path + " (" + std::to_string(bytes.size()) + " bytes, expected " +
                           std::to_string(other->second.size()) + ", or other bytes)";
    }
    for (const auto& [path, bytes] : expected) {
        if (!actual.contains(path))
            differences += " " + path + " (missing)";
    }
    if (differences.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the trees differ:" << differences;
}

// Expects an interrupted update, id, that has left the old files in place and the host running.
// The order matters: the new package must be refused while the recovery is pending, and only then
// is the recovery run. The checks are EXPECTs, so a failed one does not stop the rest.
void expect_recovery_by_hand(UpdateStage& stage, const std::string& id, const StagedFiles& healthy) {
    EXPECT_TRUE(same_tree(stage.installation(), stage.old_tree()));
    EXPECT_TRUE(stage.host_running());
    const auto refused = stage.helper({"--prepare", healthy.envelope, healthy.archive});
    EXPECT_EQ(refused.exit_code, 4);
    EXPECT_EQ(refused.err, "Update preparation refused: update-recovery-required\n");
    const auto recovered = stage.helper({"--recover", id});
    EXPECT_EQ(recovered.exit_code, 0);
    EXPECT_EQ(recovered.err, "Update recovery result: RolledBack { cause: \"interrupted\" }\n");
}

// Without a commit the same healthy package must install in full. After a commit a further
// version, 1.5.7, is used, and it is only prepared.
void expect_updates_go_on(UpdateStage& stage, bool committed, const StagedFiles& healthy) {
    if (!committed) {
        const auto again = stage.update(healthy);
        EXPECT_EQ(again.exit_code, 0) << again.err;
        EXPECT_EQ(stage.copy_err(), "Update result: Committed\n");
        EXPECT_TRUE(same_tree(stage.installation(), healthy.tree));
    } else {
        const auto next = stage.write_package("next", "1.5.7", "1.5.7", VESKARA_HELPER_TESTING_157_BINARY);
        const auto prepared = stage.helper({"--prepare", next.envelope, next.archive});
        EXPECT_EQ(prepared.exit_code, 0) << prepared.err;
    }
}

// Finds processes by the program file they run, not by name or arguments. A process that has ended
// but was not yet reaped has no readable exe link and is not counted, so loops that wait for an
// empty result need not reap first.
std::vector<int> processes_below(const std::string& folder) {
    std::vector<int> found;
    // The slash keeps out folders whose names merely begin with this one's.
    const std::string prefix = folder + "/";
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename().string();
        // Process folders in /proc have purely numeric names; the rest is skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // A process may end between the listing and this read, or belong to another user; the
        // error just leaves it out.
        std::error_code error;
        const auto image = fs::read_symlink(entry.path() / "exe", error);
        if (!error && image.string().starts_with(prefix))
            found.push_back(std::stoi(name));
    }
    return found;
}

UpdateStage::UpdateStage(std::string_view helper, std::string_view installed_version,
                         std::string_view helper_path, bool admit)
    : m_helper_path(helper_path) {
    m_root.make_directories(R"(C:\Program Files\Common Files)");
    install_task_tool(m_root);
    m_host.emplace(m_root, installed_version);
    const auto parent = parent_path(m_helper_path);
    // The helper may go into a folder the host's installation has already made.
    if (parent && !fs::exists(m_root.native(*parent)))
        m_root.make_directories(*parent);
    fs::copy_file(std::string(helper), m_root.native(m_helper_path), fs::copy_options::overwrite_existing);
    fs::permissions(m_root.native(m_helper_path), fs::perms(0755));
    // Read after the helper is copied, so a helper inside the installation folder is part of the
    // old tree.
    m_old_tree = read_tree(m_root.native(m_host->directory()));
    // Without admit there is no workspace, no sessions registry and no running service, and
    // m_identity stays unset.
    if (!admit)
        return;
    // As "--start-host" leaves it: started at boot.
    auto config = m_host->config();
    // boot starts automatic services alone, so without this the host would stay down after a
    // restart.
    config.start_type = static_cast<std::uint32_t>(platform::ServiceStartType::Automatic);
    m_host->set_config(config);
    if (!create_workspace_root())
        throw std::runtime_error("no workspace");
    const auto canonical = resolve_canonical(m_host->executable(), "health-image");
    if (!canonical)
        throw std::runtime_error("no canonical host path");
    // The registry is made for this identity, so the canonical path must be known first; the
    // service starts last, once all of this is in place.
    m_identity = {"Tavrix", *canonical};
    if (!create_sessions_registry(stage_updates, m_identity))
        throw std::runtime_error("no sessions registry");
    m_host->start_service();
}

UpdateStage::~UpdateStage() {
    // This body runs before the members are destroyed, so processes working in the drive are ended
    // while m_root still exists.
    end_processes();
    platform::stop_all_services();
}

// The name keeps packages apart: "next" gives next.zip and next.json in C:\Incoming, and using a
// name again replaces both.
StagedFiles UpdateStage::write_package(std::string_view name, std::string_view version,
                                       std::string_view host_version, std::string_view helper,
                                       const FileTree& extra) {
    // The host image is made at a scratch path just to get its bytes; the installed one is not
    // touched.
    const std::string scratch = R"(C:\Scratch\)" + std::string(name) + ".exe";
    install_host_image(m_root, scratch, host_version);
    PackageContent content = {{"tavrix.exe", read_file(m_root.native(scratch))},
                              {"libtavrix.dll", "core library " + std::string(version)},
                              {"docs/readme.txt", "Read me."},
                              {"veskara-update-helper.exe", read_file(std::string(helper))}};
    // insert keeps a key that is already there, so extra can add files but not replace the four
    // above.
    content.insert(extra.begin(), extra.end());
    const std::string zip = build_zip(package_entries(content, std::string(version)));
    StagedFiles files;
    files.archive = R"(C:\Incoming\)" + std::string(name) + ".zip";
    files.envelope = R"(C:\Incoming\)" + std::string(name) + ".json";
    m_root.make_directories(R"(C:\Incoming)");
    m_root.write_file(files.archive, zip);
    // The manifest states the size and digest of these exact bytes, so the archive must be
    // finished before it is signed.
    m_root.write_file(files.envelope, signed_manifest(manifest_for(unix_now() - 60, zip.size(),
                                                                   sha256_of(zip), std::string(version))));
    files.tree = content;
    // The list of sums is not part of content but belongs in the tree that an installation is
    // compared with.
    files.tree["SHA256SUMS.txt"] = sums_text(content);
    return files;
}

// Runs the helper and waits for that process alone; use update when a copy carries on after it.
ProgramResult UpdateStage::helper(std::vector<std::string> args,
                                  const std::map<std::string, std::string>& env) {
    args.insert(args.begin(), m_root.native(m_helper_path));
    const std::string out = m_root.root() + "/helper-out.txt", err = m_root.root() + "/helper-err.txt";
    // The output files are opened for appending, so leftovers of an earlier run would mix into
    // this result.
    fs::remove(out);
    fs::remove(err);
    ProgramResult result;
    result.exit_code = run_to_files(args, out, err, env, false);
    result.out = read_file(out);
    result.err = read_file(err);
    return result;
}

ProgramResult UpdateStage::update(const StagedFiles& package, const std::map<std::string, std::string>& env) {
    // Stands in for the program that asks for the update: it lives for 100 ms, so the helper is
    // given a client that soon ends.
    const pid_t client = ::fork();
    if (client == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::_exit(0);
    }
    // The client is not reaped until the run is over, so its number cannot pass to another process
    // meanwhile. If the start time cannot be read, 1 is passed.
    const auto start = platform::process_start_time(static_cast<std::uint32_t>(client));
    auto result = run_and_wait({"--update", package.envelope, package.archive, std::to_string(client),
                                std::to_string(start ? *start : 1)},
                               env);
    ::waitpid(client, nullptr, 0);
    return result;
}

// Runs the helper under a reaper process and returns the helper's own exit code and output. The
// copy's exit code and result line go to m_copy_exit and m_copy_err, which each call overwrites.
ProgramResult UpdateStage::run_and_wait(std::vector<std::string> args,
                                        const std::map<std::string, std::string>& env) {
    args.insert(args.begin(), m_root.native(m_helper_path));
    const std::string out = m_root.root() + "/helper-out.txt", err = m_root.root() + "/helper-err.txt";
    const std::string status = m_root.root() + "/update-status.txt";
    // An old status file would be taken for this run's codes if the reaper ended without writing
    // one.
    for (const auto& file : {out, err, status})
        fs::remove(file);
    const std::string workspace = m_root.native(stage_updates);
    // A reaper between this process and the helper: the copy, orphaned when "--update" ends,
    // becomes its child, so the copy's exit code can be had.
    const pid_t reaper = ::fork();
    if (reaper == 0) {
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        // Set in the reaper, so the helper and the copy inherit the variables and the test process
        // does not.
        for (const auto& [key, value] : env)
            ::setenv(key.c_str(), value.c_str(), 1);
        std::vector<char*> argv;
        for (const auto& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        const pid_t helper = ::fork();
        if (helper == 0) {
            ::dup2(::open("/dev/null", O_RDONLY), 0);
            ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644), 1);
            ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644), 2);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        int helper_code = -2, copy_code = -2; // -2: none, -1: no normal end
        int quiet = 0;
        // Polls about every 20 ms for at most 6000 rounds, roughly two minutes. It ends after ten
        // polls, not necessarily in a row, that find the helper finished and nothing running from
        // the workspace; these give the copy some 200 ms to appear.
        for (int i = 0; i < 6000 && quiet < 10; ++i) {
            siginfo_t info{};
            // WNOWAIT leaves the ended child unreaped, since its name in /proc is gone once
            // waitpid has taken it. With WNOHANG the call also succeeds when no child has ended,
            // which a si_pid of 0 tells.
            while (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0) {
                const pid_t pid = info.si_pid;
                // Linux cuts this name to 15 characters: veskara-update-helper reads as
                // "veskara-update-", so the test below compares the beginning only.
                std::string comm;
                std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/comm"), comm);
                int code = 0;
                ::waitpid(pid, &code, 0);
                const int value = WIFEXITED(code) ? WEXITSTATUS(code) : -1;
                if (pid == helper)
                    helper_code = value;
                else if (comm.starts_with("veskara-update"))
                    copy_code = value;
                // Cleared so that the next round cannot mistake this child's number for a new one.
                info = {};
            }
            // helper_code leaves -2 when the helper is reaped, so the quiet polls cannot start
            // before that.
            if (helper_code != -2 && processes_below(workspace).empty())
                ++quiet;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // A file carries the codes to the test process, whose memory is separate. The temporary
        // stream closes at the end of the statement, which matters because _exit would not flush
        // it.
        std::ofstream(status) << helper_code << ' ' << copy_code << '\n';
        ::_exit(0);
    }
    ::waitpid(reaper, nullptr, 0);
    std::istringstream codes(fs::exists(status) ? read_file(status) : std::string("-2 -2"));
    int helper_code = -2, copy_code = -2;
    codes >> helper_code >> copy_code;
    // "0 -2" means the helper succeeded and no copy was seen, which gives nullopt; -1 stays a
    // value, for a copy that was killed.
    m_copy_exit = copy_code == -2 ? std::nullopt : std::optional<int>(copy_code);
    ProgramResult result;
    result.exit_code = helper_code;
    result.out = read_file(out);
    // The copy inherited the error output; what it printed follows what "--update" printed. The
    // two are told apart by the copy's one result line.
    const std::string all = read_file(err);
    const auto at = all.find("Update result: ");
    // If no result line was printed, at is npos: result.err gets the whole text and m_copy_err is
    // empty.
    result.err = all.substr(0, at);
    m_copy_err = at == std::string::npos ? std::string() : all.substr(at);
    return result;
}

// boot removes this file first, so the text comes from the latest boot and is empty if no task
// ran.
std::string UpdateStage::boot_err() const {
    const std::string path = m_root.root() + "/boot-err.txt";
    return fs::exists(path) ? read_file(path) : std::string();
}

void UpdateStage::end_processes() {
    // Matches programs whose file lies in the drive; others that merely use it are left alone.
    for (const int pid : processes_below(m_root.root()))
        ::kill(pid, SIGKILL);
    // SIGKILL takes effect a moment later, so this waits up to 200 times 10 ms, two seconds, and
    // then goes on regardless.
    for (int i = 0; i < 200 && !processes_below(m_root.root()).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Returns one exit code per task run, in the order the folder lists them, which is not fixed. A
// crash point is set for the tasks alone, not for the services.
std::vector<int> UpdateStage::boot(std::string_view crash_point,
                                   const std::map<std::string, std::string>& extra) {
    std::vector<int> codes;
    fs::remove(m_root.root() + "/boot-err.txt");
    // Processes and services must be down before the store is gone through, or one from before the
    // restart would pass for a newly started one.
    end_processes();
    platform::stop_all_services();
    const auto store = platform::service_store_folder();
    for (const auto& entry : fs::directory_iterator(*store)) {
        if (entry.path().extension() != ".json")
            continue;
        platform::update_service_record(
            *store, entry.path().stem().string(), [](platform::ServiceRecord& record) {
                // Services of another start type stay stopped, as after a real restart.
                if (record.config.start_type !=
                    static_cast<std::uint32_t>(platform::ServiceStartType::Automatic))
                    return false;
                return platform::request_service_start(record);
            });
    }
    const std::string tasks = m_root.native(R"(C:\Windows\Tasks)");
    // The services have been asked to start by now, even when there are no tasks to run.
    if (!fs::exists(tasks))
        return codes;
    for (const auto& entry : fs::directory_iterator(tasks)) {
        if (entry.path().extension() != ".json")
            continue;
        const auto task = nlohmann::json::parse(read_file(entry.path()));
        // Tasks of other users are skipped and add no exit code.
        if (task.at("user") != "SYSTEM")
            continue;
        std::vector<std::string> argv = {windows_to_native(m_root, task.at("command").get<std::string>())};
        // Splits at white space and knows no quotes, so an argument that contains a space would
        // arrive as several.
        std::istringstream words(task.at("arguments").get<std::string>());
        for (std::string word; words >> word;)
            argv.push_back(word);
        // The task starts with a clean environment, so it finds the drive only through this
        // variable.
        std::map<std::string, std::string> env = {{platform::windows_root_variable, m_root.root()},
                                                  {"PATH", "/usr/bin:/bin"}};
        if (!crash_point.empty())
            env[platform::test_crash_point_variable] = std::string(crash_point);
        // insert does not replace, so extra cannot change the root, PATH or a crash point given
        // above.
        env.insert(extra.begin(), extra.end());
        // Each task is waited for before the next starts, and their outputs follow one another in
        // the same two files.
        codes.push_back(
            run_to_files(argv, m_root.root() + "/boot-out.txt", m_root.root() + "/boot-err.txt", env, true,
                         windows_to_native(m_root, task.at("working_directory").get<std::string>())));
    }
    return codes;
}

FileTree UpdateStage::installation() const {
    return read_tree(m_root.native(m_host->directory()));
}

// Lists what the workspace holds now: a folder txn-0001 gives "0001". The workspace must exist, or
// the iterator throws.
std::vector<std::string> UpdateStage::transactions() const {
    std::vector<std::string> ids;
    for (const auto& entry : fs::directory_iterator(m_root.native(stage_updates))) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("txn-"))
            ids.push_back(name.substr(4));
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::string UpdateStage::transaction_path(const std::string& id) const {
    return m_root.native(stage_updates) + "/txn-" + id;
}

std::optional<JournalRecord> UpdateStage::journal(const std::string& id) const {
    const std::string path = transaction_path(id) + "/recovery.json";
    // No file means that the transaction has no journal at the moment, which is not an error here.
    if (!fs::exists(path))
        return std::nullopt;
    return parse_journal_record(read_file(path));
}

// Gives file names without .json, in the folder's own order, so sort them before comparing
// several.
std::vector<std::string> UpdateStage::tasks() const {
    std::vector<std::string> names;
    const std::string folder = m_root.native(R"(C:\Windows\Tasks)");
    if (!fs::exists(folder))
        return names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".json")
            names.push_back(entry.path().stem().string());
    }
    return names;
}

::testing::AssertionResult UpdateStage::receipt_matches(const JournalRecord& record) const {
    // Compares the latest receipt with the journal record: transaction, phase and sequence must
    // all agree. A failure message gives the receipt's values, not the record's.
    const std::string latest = std::string(stage_status) + R"(\latest.json)";
    auto file = platform::open_file(
        latest, {platform::Access::Read, platform::Share::ReadWrite, platform::Disposition::OpenExisting});
    if (!file)
        return ::testing::AssertionFailure() << "no receipt";
    // The digest comes from the record's executable, so the receipt is read as that
    // installation's.
    const auto receipt = read_receipt(std::move(*file), installation_digest(record.binding.executable));
    if (!receipt)
        return ::testing::AssertionFailure() << "receipt refused: " << receipt.error();
    if (receipt->transaction_id != record.binding.transaction_id || receipt->phase != record.phase ||
        receipt->sequence != record.sequence) {
        return ::testing::AssertionFailure() << "receipt states " << phase_word(receipt->phase) << " "
                                             << receipt->sequence << " of " << receipt->transaction_id;
    }
    return ::testing::AssertionSuccess();
}

bool UpdateStage::host_running() const {
    const auto record = platform::service_record("Tavrix");
    // A record alone is not enough: the service must be wanted, have a process number and that
    // process must be alive.
    if (!record || !record->want_running || record->pid == 0 || !platform::service_process_alive(*record))
        return false;
    std::error_code error;
    // Checks that the process runs the installed program file. Linux adds " (deleted)" to this
    // link once the file is replaced, so a host still running from the former file does not count.
    const auto image = fs::read_symlink("/proc/" + std::to_string(record->pid) + "/exe", error);
    return !error && image.string() == m_root.native(m_host->executable());
}

} // namespace vesk::test
