/*
 * Checks the status receipt that a transaction publishes for ordinary users to read, from its
 * creation to the rules applied when it is read back. The fixture takes a transaction to
 * Quiescing; publish_receipt then writes a temporary file in the transaction and moves it to
 * latest.json under a publication lock. publish_final_receipt is narrower and leaves a receipt of
 * another transaction alone. Because latest.json is shared by all transactions, the order of
 * publications within a test matters.
 */
#include "platform/files.h"
#include "support/file_bytes.h"
#include "support/temp_windows_root.h"
#include "support/transaction_fixture.h"
#include "vesk_update_json.h"
#include "vesk_update_receipt.h"
#include "vesk_update_sha256.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

namespace vesk {
namespace {

namespace fs = std::filesystem;
using P = Phase;

constexpr char status[] = "C:\\Program Files\\Common Files\\Veskara Update Status";

// A transaction in the real workspace root, so that the status directory lies beside it.
class ReceiptTest : public test::WorkspaceTransactionTest {
protected:
    // Receipts are published here from Quiescing onward, so both transitions are made before a
    // test begins.
    void SetUp() override {
        WorkspaceTransactionTest::SetUp();
        transaction_.emplace(lock());
        advance(*transaction_, {P::Prepared, P::Quiescing});
    }

    // Opens a further transaction in the same workspace and brings it to Quiescing, so that two of
    // them can compete for the one receipt. The directory object ends with this function, while
    // the returned transaction lives on.
    Transaction open_new(const Binding& binding) {
        auto directory = create_transaction_directory(*workspace_, binding.transaction_id);
        EXPECT_TRUE(directory) << directory.error();
        auto transaction = lock_transaction(directory->path(), binding);
        EXPECT_TRUE(transaction) << transaction.error();
        for (const Phase phase : {P::Prepared, P::Quiescing})
            EXPECT_TRUE(journal_transition(*transaction, phase));
        return std::move(*transaction);
    }

    std::string latest() const { return root_.native(status) + "/latest.json"; }
    Json latest_json() const { return *parse_json_strict(test::read_file(latest())); }
    // Lists the unfinished receipts left in a transaction's own directory. An empty list means
    // that a publication either moved its file into place or stopped before creating one.
    std::vector<std::string> temporaries(const Transaction& transaction) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root_.native(transaction.path()))) {
            if (entry.path().filename().string().starts_with("receipt-"))
                names.push_back(entry.path().filename());
        }
        return names;
    }

    std::optional<Transaction> transaction_;
};

TEST_F(ReceiptTest, TheFirstPublicationCreatesTheReadableStatusDirectoryLockAndReceipt) {
    ASSERT_TRUE(publish_receipt(*transaction_, false));
    struct stat st {};
    ASSERT_EQ(::stat(root_.native(status).c_str(), &st), 0);
    // Others may list and enter the directory but only its owner may write there.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_TRUE(fs::is_regular_file(root_.native(status) + "/publication.lock"));
    ASSERT_EQ(::stat(latest().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << "readable by users";

    const Json receipt = latest_json();
    EXPECT_EQ(write_json(receipt), test::read_file(latest())) << "compact";
    EXPECT_EQ(receipt["phase"], "Quiescing");
    // The sequence matches the two transitions made in SetUp, Prepared and then Quiescing.
    EXPECT_EQ(receipt["sequence"], 2);
    EXPECT_EQ(receipt["transaction_id"], test::transaction_id);
    EXPECT_EQ(receipt["installation"], installation_digest(binding_.executable));
    EXPECT_TRUE(temporaries(*transaction_).empty());

    auto file = platform::open_file(status + std::string("\\latest.json"), {});
    ASSERT_TRUE(file);
    // The reader takes over the open file and is told which installation to expect, so a receipt
    // for another executable would not pass.
    const auto read = read_receipt(std::move(*file), installation_digest(binding_.executable));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->updated, receipt["updated"].get<std::uint64_t>());
}

// Goes through the states a final publication can meet: no status directory, another transaction's
// receipt, its own receipt, and a receipt for a different installation.
TEST_F(ReceiptTest, AFinalPublicationOnlyRefreshesTheSameTransactionsReceipt) {
    ASSERT_TRUE(journal_transition(*transaction_, P::RollingBack));
    ASSERT_TRUE(journal_transition(*transaction_, P::RolledBack));
    EXPECT_TRUE(publish_final_receipt(*transaction_));
    EXPECT_FALSE(fs::exists(root_.native(status))) << "nothing written without a status directory";

    // The second transaction has its own id but the same installation. The final publication then
    // succeeds without writing, so the newer receipt is not overwritten by an older transaction.
    Transaction other = open_new(test::test_binding(std::string(32, 'b')));
    ASSERT_TRUE(publish_receipt(other, false));
    const std::string others = test::read_file(latest());
    EXPECT_TRUE(publish_final_receipt(*transaction_));
    EXPECT_EQ(test::read_file(latest()), others) << "another transaction's receipt stays";

    ASSERT_TRUE(publish_receipt(*transaction_, false)) << "a non-final publication replaces it all the same";
    EXPECT_EQ(latest_json()["phase"], "RolledBack");
    ASSERT_TRUE(publish_final_receipt(*transaction_));
    EXPECT_EQ(latest_json()["phase"], "RolledBack");

    Binding elsewhere = test::test_binding(std::string(32, 'c'));
    // A different executable gives a different installation digest. This is reported as an error
    // and not passed over quietly like another transaction's receipt.
    elsewhere.executable = "C:\\Other\\tavrix.exe";
    Transaction foreign = open_new(elsewhere);
    ASSERT_TRUE(publish_receipt(foreign, false));
    EXPECT_EQ(publish_final_receipt(*transaction_).error(), "receipt-binding");
}

TEST_F(ReceiptTest, ASecondWriterOrAHeldReceiptStopsThePublication) {
    ASSERT_TRUE(publish_receipt(*transaction_, false));
    {
        // Opened without sharing, this stands for a second writer. The lock is taken before the
        // temporary file is created, so the refusal leaves nothing behind.
        auto held = platform::open_file(
            status + std::string("\\publication.lock"),
            {platform::Access::ReadWrite, platform::Share::None, platform::Disposition::OpenExisting});
        ASSERT_TRUE(held);
        EXPECT_EQ(publish_receipt(*transaction_, false).error(), "receipt-locked");
        EXPECT_TRUE(temporaries(*transaction_).empty());
    }
    const int reader = ::open(latest().c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    // A shared lock held by a mere reader is enough to stop latest.json from being replaced. By
    // then the new receipt has been written, which is why one temporary file remains.
    ASSERT_EQ(::flock(reader, LOCK_SH), 0);
    const std::string before = test::read_file(latest());
    EXPECT_EQ(publish_receipt(*transaction_, false).error(), "receipt-publish")
        << "after a second of retries";
    ::close(reader);
    EXPECT_EQ(test::read_file(latest()), before);
    EXPECT_EQ(temporaries(*transaction_).size(), 1u) << "the temporary file stays in the transaction";
}

// A negative clock has no valid receipt time. The time is read before the temporary file is made,
// so a failure here needs no cleanup.
TEST_F(ReceiptTest, AClockBefore1970StopsThePublicationBeforeAnythingIsWritten) {
    ::setenv("VESKARA_TEST_CLOCK", "-5", 1);
    const auto published = publish_receipt(*transaction_, false);
    ::unsetenv("VESKARA_TEST_CLOCK");
    EXPECT_EQ(published.error(), "receipt-clock");
    EXPECT_TRUE(temporaries(*transaction_).empty());
}

// Both spellings of a path must give one digest, or the same installation would look like two.
// With or without the prefix, the text hashed is c:\οδος\tavrix.exe.
TEST(InstallationDigest, LowerCasesWithTheFullMappingAfterTheVerbatimPrefix) {
    // The capital sigma at the end of a word becomes the final small sigma.
    EXPECT_EQ(installation_digest("\\\\?\\C:\\ΟΔΟΣ\\TAVRIX.EXE"), sha256_hex("c:\\οδος\\tavrix.exe"));
    EXPECT_EQ(installation_digest("C:\\ΟΔΟΣ\\TAVRIX.EXE"), sha256_hex("c:\\οδος\\tavrix.exe"));
}

TEST_F(ReceiptTest, ReadingAReceiptAppliesEveryRule) {
    ASSERT_TRUE(publish_receipt(*transaction_, false));
    const Json good = latest_json();
    const std::string digest = installation_digest(binding_.executable);
    // Rebuilds the receipt from the edited members and stores a matching checksum. Without this,
    // every edited case would fail on the checksum and never reach the rule it is meant for.
    const auto resign = [](Json& j) {
        Receipt r;
        r.schema = j["schema"];
        r.service = j["service"];
        r.transaction_id = j["transaction_id"];
        r.installation = j["installation"];
        r.old_version = j["old_version"];
        r.new_version = j["new_version"];
        r.phase = *parse_phase(j["phase"].get<std::string>());
        r.sequence = j["sequence"];
        r.updated = j["updated"];
        j["checksum"] = *receipt_checksum(r);
    };
    struct Case {
        const char* name;
        std::function<std::string(Json)> text;
        const char* word; // nullptr: accepted
    };
    // Two cases skip resign on purpose: the additional key is refused for its format, and the
    // changed phase keeps the old checksum to show that the checksum is compared.
    const Case cases[] = {
        {"as published", [](Json j) { return write_json(j); }, nullptr},
        {"other white space and key order",
         [](Json j) {
             // The checksum is computed from the receipt's values and not from the file's text, so
             // reversed members and an indented layout are accepted.
             Json reordered;
             for (auto it = j.rbegin(); it != j.rend(); ++it)
                 reordered[it.key()] = it.value();
             return reordered.dump(2);
         },
         nullptr},
        {"exactly 16384 bytes",
         [](Json j) {
             // Padding with spaces keeps the JSON valid, so the pair of cases tests the limit
             // alone: 16384 bytes pass and 16385 do not.
             std::string t = write_json(j);
             return t + std::string(16384 - t.size(), ' ');
         },
         nullptr},
        {"16385 bytes",
         [](Json j) {
             std::string t = write_json(j);
             return t + std::string(16385 - t.size(), ' ');
         },
         "receipt-size"},
        {"an additional key",
         [](Json j) {
             j["extra"] = 1;
             return write_json(j);
         },
         "receipt-format"},
        {"new version equal to old",
         [&](Json j) {
             // An update has to change the version, so equal versions are refused even under a
             // correct checksum.
             j["new_version"] = j["old_version"];
             resign(j);
             return write_json(j);
         },
         "receipt-binding"},
        {"sequence 0",
         [&](Json j) {
             j["sequence"] = 0;
             resign(j);
             return write_json(j);
         },
         "receipt-binding"},
        {"updated 0",
         [&](Json j) {
             j["updated"] = 0;
             resign(j);
             return write_json(j);
         },
         "receipt-binding"},
        {"upper-case id",
         [&](Json j) {
             // The length is right and the checksum matches, which leaves the capital letters as
             // the only reason for refusal.
             j["transaction_id"] = "0123456789ABCDEF0123456789abcdef";
             resign(j);
             return write_json(j);
         },
         "receipt-binding"},
        {"changed phase, old checksum",
         [](Json j) {
             j["phase"] = "Committed";
             return write_json(j);
         },
         "receipt-binding"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written beside the real receipt, so latest.json stays untouched and each case starts
        // from the same good copy.
        test::write_file(root_.native(status) + "/probe.json", c.text(good));
        auto file = platform::open_file(status + std::string("\\probe.json"), {});
        ASSERT_TRUE(file);
        const auto read = read_receipt(std::move(*file), digest);
        if (c.word) {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error().text(), c.word);
        } else {
            EXPECT_TRUE(read) << read.error();
        }
    }
}

} // namespace
} // namespace vesk
