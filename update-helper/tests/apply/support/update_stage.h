// A stand-in machine for whole updates: an installed host 1.5.5 whose service starts
// automatically and runs, the workspace admitted, the task tool in place and an installed helper;
// packages to update it with; "--update" run to the end of the helper copy it starts; and a boot
// of the stand-ins (processes ended, automatic services started, registered tasks run).
#pragma once

#include "support/host_installation.h"
#include "support/run_program.h"
#include "support/temp_windows_root.h"
#include "vesk_update_journal_record.h"
#include "vesk_update_sessions.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::test {

using FileTree = std::map<std::string, std::string>; // relative path ("a/b") -> bytes

inline constexpr char stage_updates[] = R"(C:\Program Files\Common Files\Veskara\Updates)";
inline constexpr char stage_status[] = R"(C:\Program Files\Common Files\Veskara Update Status)";

struct StagedFiles {
    std::string envelope; // Windows paths
    std::string archive;
    FileTree tree; // what the installation holds once the package is in place
};

class UpdateStage {
public:
    // helper: the program installed as the helper that runs "--update".
    explicit UpdateStage(
        std::string_view helper = VESKARA_HELPER_TESTING_BINARY, std::string_view installed_version = "1.5.5",
        std::string_view helper_path = R"(C:\Program Files\Veskara\veskara-update-helper.exe)",
        bool admit = true);
    ~UpdateStage();
    UpdateStage(const UpdateStage&) = delete;
    UpdateStage& operator=(const UpdateStage&) = delete;

    const TempWindowsRoot& root() const { return m_root; }
    HostInstallation& host() { return *m_host; }
    const std::string& helper_path() const { return m_helper_path; }

    // A signed package of `version` whose host states host_version and whose helper is `helper`.
    StagedFiles write_package(std::string_view name, std::string_view version, std::string_view host_version,
                              std::string_view helper = VESKARA_HELPER_TESTING_BINARY,
                              const FileTree& extra = {});

    // Runs the installed helper with the environment added, its output collected.
    ProgramResult helper(std::vector<std::string> args, const std::map<std::string, std::string>& env = {});
    // "--update" with a short-lived client; returns once every helper copy has ended. Everything
    // the copy printed on its error output is in copy_err().
    ProgramResult update(const StagedFiles& package, const std::map<std::string, std::string>& env = {});
    // Any run of the installed helper that may start a copy ("--launch"), awaited the same way.
    ProgramResult run_and_wait(std::vector<std::string> args,
                               const std::map<std::string, std::string>& env = {});
    const std::string& copy_err() const { return m_copy_err; }
    // The copy's exit code (-1: it did not end normally); nothing when no copy ran.
    std::optional<int> copy_exit() const { return m_copy_exit; }

    // Ends every process of the stand-in machine, starts the automatic services and runs every
    // registered task as its account would, in a clean environment (plus a crash point when given).
    // The exit code of each task's run (-1: it did not end normally).
    std::vector<int> boot(std::string_view crash_point = {},
                          const std::map<std::string, std::string>& env = {});
    // Ends every process of the stand-in machine, as a power loss or the start of a boot does.
    void end_processes();
    // What the last boot's task runs printed on their error output.
    std::string boot_err() const;

    FileTree installation() const;
    const FileTree& old_tree() const { return m_old_tree; }
    std::vector<std::string> transactions() const; // ids
    std::optional<JournalRecord> journal(const std::string& id) const;
    std::vector<std::string> tasks() const; // registered task names
    // Whether "latest.json" reads back for the installation and states that phase and sequence.
    ::testing::AssertionResult receipt_matches(const JournalRecord& record) const;
    // The service runs and its process's image is the installation's host.
    bool host_running() const;
    std::string transaction_path(const std::string& id) const;

private:
    TempWindowsRoot m_root;
    std::optional<HostInstallation> m_host;
    std::string m_helper_path;
    FileTree m_old_tree;
    Identity m_identity;
    std::string m_copy_err;
    std::optional<int> m_copy_exit;
};

// Whether the trees hold the same files with the same bytes. A difference names paths and sizes
// only: a tree holds programs of many megabytes.
::testing::AssertionResult same_tree(const FileTree& actual, const FileTree& expected);

// A transaction cut before its boot task existed, once booted: the old tree runs, new work waits
// for an administrator, and "--recover" by hand rolls it back.
void expect_recovery_by_hand(UpdateStage& stage, const std::string& id, const StagedFiles& healthy);
// After a recovered update: a rolled-back installation takes the healthy update to Committed; a
// committed one prepares the next.
void expect_updates_go_on(UpdateStage& stage, bool committed, const StagedFiles& healthy);

// The running processes whose image lies below the folder (native path).
std::vector<int> processes_below(const std::string& folder);

} // namespace vesk::test
