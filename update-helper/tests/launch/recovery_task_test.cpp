#include "support/file_bytes.h"
#include "support/package_builder.h"
#include "support/task_tool.h"
#include "support/transaction_fixture.h"
#include "vesk_update_helper_bundle.h"
#include "vesk_update_recovery_task.h"
#include "vesk_update_sha256.h"
#include "vesk_update_task_tool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

namespace vesk {
namespace {

namespace fs = std::filesystem;
using P = Phase;

// The leading backslash belongs to the task's name, as in the definition's URI;
// stored_task_definition cuts it off to find the store's file.
const std::string task = std::string("\\Veskara-Update-Recovery-") + test::transaction_id;

class Switches {
public:
    explicit Switches(const char* value) { ::setenv("VESKARA_SCHTASKS_SWITCHES", value, 1); }
    ~Switches() { ::unsetenv("VESKARA_SCHTASKS_SWITCHES"); }
};

// A clock whose waits pass ten seconds at once.
class LeapingClock final : public TaskToolClock {
public:
    std::chrono::steady_clock::time_point now() override { return m_now; }
    // Returns at once without looking at the process, so a hanging tool reaches its time limit
    // without the test waiting for it.
    void wait_for(const platform::ProcessHandle&, std::chrono::milliseconds) override {
        m_now += std::chrono::seconds(10);
    }

private:
    std::chrono::steady_clock::time_point m_now{};
};

class RecoveryTaskTest : public test::TransactionTest {
protected:
    // The base class comes first because root_, directory_ and lock() are used right after it.
    void SetUp() override {
        TransactionTest::SetUp();
        test::install_task_tool(root_);
        transaction_.emplace(lock());
        advance(*transaction_, {P::Prepared});
        auto helper = create_helper_directory(*directory_);
        ASSERT_TRUE(helper) << helper.error();
        test::write_file(native(helper->path()) + "/veskara-update-helper.exe", "the copy");
        ExpectedTree tree;
        // The size must match the text written above: "the copy" has eight bytes.
        tree.files["veskara-update-helper.exe"] = {8, test::sha256_of("the copy")};
        // The helper directory moves into the bundle, so the local result must not be used after
        // this.
        bundle_.emplace(HelperBundle{{1, binding_, tree, ""}, std::move(*helper)});
        advance(*transaction_, {P::Quiescing});
    }

    std::string marker_path() const { return native(directory_->path()) + "/recovery-task.json"; }
    // remove_recovery_task in a finished journal, with what it printed.
    std::string remove() {
        // Each call captures only its own output; an empty string means that the removal had
        // nothing to report.
        testing::internal::CaptureStderr();
        remove_recovery_task(*transaction_);
        return testing::internal::GetCapturedStderr();
    }
    // Starts from Quiescing, the phase in which SetUp ends; a test that has gone further makes the
    // same two steps itself.
    void finish() { advance(*transaction_, {P::RollingBack, P::RolledBack}); }

    std::optional<Transaction> transaction_;
    std::optional<HelperBundle> bundle_;
};

TEST_F(RecoveryTaskTest, TheDefinitionIsTwelveExactLines) {
    // The path carries both the "\\?\" prefix and an ampersand: the expected text below has the
    // prefix dropped and the ampersand escaped, in the command and in the working directory alike.
    const auto xml =
        build_task_xml(test::transaction_id, "\\\\?\\C:\\Data & More\\helper\\veskara-update-helper.exe");
    ASSERT_TRUE(xml);
    EXPECT_EQ(
        *xml,
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
        "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"
        "  <RegistrationInfo><Author>Veskara</Author><URI>\\Veskara-Update-Recovery-"
        "0123456789abcdef0123456789abcdef</URI></RegistrationInfo>\n"
        "  <Triggers><BootTrigger><Enabled>true</Enabled><Delay>PT30S</Delay></BootTrigger></Triggers>\n"
        "  <Principals><Principal id=\"Recovery\"><UserId>S-1-5-18</UserId><RunLevel>HighestAvailable"
        "</RunLevel></Principal></Principals>\n"
        "  <Settings><MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy><DisallowStartIfOnBatteries>"
        "false</DisallowStartIfOnBatteries>\n"
        "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries><AllowHardTerminate>false"
        "</AllowHardTerminate>\n"
        "    <StartWhenAvailable>true</StartWhenAvailable><RunOnlyIfNetworkAvailable>false"
        "</RunOnlyIfNetworkAvailable>\n"
        "    <Enabled>true</Enabled><ExecutionTimeLimit>PT15M</ExecutionTimeLimit>\n"
        "    <RestartOnFailure><Interval>PT1M</Interval><Count>3</Count></RestartOnFailure></Settings>\n"
        "  <Actions Context=\"Recovery\"><Exec><Command>C:\\Data &amp; "
        "More\\helper\\veskara-update-helper.exe"
        "</Command><Arguments>--recover 0123456789abcdef0123456789abcdef</Arguments><WorkingDirectory>"
        "C:\\Data &amp; More\\helper</WorkingDirectory></Exec></Actions>\n"
        "</Task>");
    EXPECT_EQ(escape_xml_text("&<>\"'"), "&amp;&lt;&gt;&quot;&apos;");
    // The id has the right length, 32 digits, but upper-case ones are refused. The path is valid,
    // so only the id can cause the error.
    EXPECT_EQ(build_task_xml("0123456789ABCDEF0123456789abcdef", "C:\\a\\b.exe").error(), "recovery-task-id");
    // A bare file name is refused: it names no folder that could become the WorkingDirectory.
    EXPECT_EQ(build_task_xml(test::transaction_id, "b.exe").error(), "recovery-task-path");
}

TEST_F(RecoveryTaskTest, RegistersReadsBackAndRecordsTheQueriedDefinition) {
    ASSERT_TRUE(ensure_recovery_task(*transaction_, *bundle_));
    const std::string xml = test::read_file(native(directory_->path()) + "/recovery-task.xml");
    ASSERT_GE(xml.size(), 4u);
    // The length 4 is needed because the expected text ends in a zero byte, which the constructor
    // would otherwise take as the end. FF FE is the byte-order mark, 3C 00 is "<".
    EXPECT_EQ(xml.substr(0, 4), std::string("\xFF\xFE<\0", 4)) << "UTF-16LE after its byte-order mark";
    const auto stored = test::stored_task_definition(root_, task);
    ASSERT_TRUE(stored);
    EXPECT_NE(stored->find("<Command>C:\\ProgramData\\Updates\\txn-"), std::string::npos) << *stored;
    const auto marker = nlohmann::json::parse(test::read_file(marker_path()));
    // The marker holds the digest of what the tool prints, not of the file handed to it, so a
    // later query can be compared with it directly.
    EXPECT_EQ(marker["definition_sha256"], sha256_hex(*stored)) << "the digest of the query's output";
    EXPECT_EQ(marker["schema"], 1);

    // Once per transaction: the marker stops a second registration before anything is written.
    EXPECT_EQ(ensure_recovery_task(*transaction_, *bundle_).error(), "recovery-task-exists");

    finish();
    EXPECT_EQ(remove(), "");
    EXPECT_FALSE(test::stored_task_definition(root_, task));
    // The marker outlives the task, so the second removal below meets a marker whose task is gone.
    EXPECT_TRUE(fs::exists(marker_path()));
    EXPECT_EQ(remove(), "") << "a task already gone is removed";
}

TEST_F(RecoveryTaskTest, AnExistingOrUnconfirmedTaskStopsTheRegistration) {
    // The second switch makes the query fail with access denied (0x80070005). That does not prove
    // the task absent, so it counts like an existing one; a missing task gives 0x80070002.
    for (const char* switches : {"exists", "hresult=query:80070005"}) {
        SCOPED_TRACE(switches);
        Switches set(switches);
        EXPECT_EQ(ensure_recovery_task(*transaction_, *bundle_).error(), "recovery-task-exists");
        // No definition file means that the refusal came before anything was written.
        EXPECT_FALSE(fs::exists(native(directory_->path()) + "/recovery-task.xml"));
    }
}

TEST_F(RecoveryTaskTest, KeepsATaskWhoseDefinitionChangedOrWhoseJournalIsUnfinished) {
    {
        // The scope ends with the registration, so the removals below run without the switch.
        Switches drift("drift");
        ASSERT_TRUE(ensure_recovery_task(*transaction_, *bundle_));
    }
    advance(*transaction_, {P::BackingUp, P::Activating, P::Verifying});
    // The same line is printed for an unfinished journal and for a changed definition; the phase
    // tells the two cases apart.
    EXPECT_EQ(remove(), "Update recovery task retained for administrator review\n");
    EXPECT_TRUE(test::stored_task_definition(root_, task));
    // With the journal now finished, only the changed definition can still hold the removal back.
    advance(*transaction_, {P::RollingBack, P::RolledBack});
    EXPECT_EQ(remove(), "Update recovery task retained for administrator review\n")
        << "one byte changed after the read-back";
    EXPECT_TRUE(test::stored_task_definition(root_, task));
}

TEST_F(RecoveryTaskTest, ATaskRegisteredWithoutItsMarkerIsStillRemoved) {
    ::setenv("VESKARA_TEST_FAULTS", "open|*recovery-task.json|access-denied", 1);
    // The result is kept and the fault cleared before the first assertion, so a failing ASSERT
    // cannot return with the fault still set for later tests.
    const auto ensured = ensure_recovery_task(*transaction_, *bundle_);
    ::unsetenv("VESKARA_TEST_FAULTS");
    ASSERT_FALSE(ensured);
    EXPECT_EQ(ensured.error(), "recovery-task-marker");
    // The call failed, yet the task is registered: the marker is written after the registration,
    // and this gap is what the removal must cope with.
    ASSERT_TRUE(test::stored_task_definition(root_, task));
    finish();
    {
        // The tool denies the deletion, so the task stays and the user is told; the next call,
        // without the switch, succeeds.
        Switches refuse("hresult=delete:80070005");
        EXPECT_EQ(remove(), "Update recovery task retained for administrator review\n");
    }
    EXPECT_EQ(remove(), "");
    EXPECT_FALSE(test::stored_task_definition(root_, task));
}

TEST_F(RecoveryTaskTest, TheToolRunIsBoundedInTimeAndOutput) {
    const std::vector<std::string> query = {"/query", "/tn", task, "/xml", "/hresult"};
    {
        const auto missing = run_schtasks(query);
        ASSERT_TRUE(missing);
        // A missing task is a completed run with an exit code, not an error of run_schtasks.
        // "/hresult" makes the code an HRESULT, here "file not found".
        EXPECT_EQ(missing->exit_code, 0x80070002u);
    }
    {
        // The output limit is inclusive: 65536 bytes pass whole, and one more byte in the next
        // block is refused instead of being cut off.
        Switches exact("exists;stdout=query:65536");
        const auto full = run_schtasks(query);
        ASSERT_TRUE(full) << full.error();
        EXPECT_EQ(full->out.size(), 65536u);
    }
    {
        Switches over("exists;stdout=query:65537");
        EXPECT_EQ(run_schtasks(query).error(), "recovery-task-output");
    }
    {
        Switches hang("exists;hang=query");
        LeapingClock clock;
        EXPECT_EQ(run_schtasks(query, clock).error(), "recovery-task-timeout")
            << "even with its output printed";
    }
    ::chmod(root_.native("C:\\Windows\\System32\\schtasks.exe").c_str(), 0777);
    // Mode 0777 lets everyone write the tool, where install_task_tool had set 0755; such a file is
    // refused.
    EXPECT_EQ(run_schtasks(query).error(), "tree-permissions");
    fs::remove(root_.native("C:\\Windows\\System32\\schtasks.exe"));
    EXPECT_EQ(run_schtasks(query).error(), "recovery-task-tool");
}

} // namespace
} // namespace vesk
