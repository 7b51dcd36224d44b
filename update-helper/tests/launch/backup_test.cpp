/*
 * Checks that a backup copies an installation with an index that describes it exactly, and that
 * both making a backup and reading its index refuse what breaks their rules. Most tests call
 * create_backup on a folder filled by put() and dir(); the first goes through backup_installation
 * with a locked transaction. Reading is tested on its own: read_edited writes a valid index,
 * changes it and reads it back, so no files are copied there. Table cases use a backup directory
 * of their own, because an index is written once.
 */
#include "support/file_bytes.h"
#include "support/package_builder.h"
#include "support/transaction_fixture.h"
#include "vesk_update_backup.h"
#include "vesk_update_json.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

namespace vesk {
namespace {

namespace fs = std::filesystem;
using P = Phase;

constexpr char installation[] = "C:\\Program Files\\Veskara";

class BackupTest : public test::TransactionTest {
protected:
    // The base class comes first, since it sets up what the paths below are resolved against.
    void SetUp() override {
        TransactionTest::SetUp();
        root_.make_directories(installation);
        put("tavrix.exe", "host");
        put("libtavrix.dll", "library");
    }

    // Paths are relative to install_, so after new_installation() the same call writes into the
    // new folder.
    void put(std::string_view relative, std::string_view bytes) const {
        const fs::path path = native(install_) / fs::path(relative);
        fs::create_directories(path.parent_path());
        test::write_file(path, bytes);
    }
    void dir(std::string_view relative) const {
        fs::create_directories(native(install_) / fs::path(relative));
    }

    // A new installation folder with both images, for one case of a table.
    void new_installation(int n) {
        // The number is added to the folder's name: case 3 works in "Veskara3", untouched by what
        // the earlier cases left.
        install_ = std::string(installation) + std::to_string(n);
        root_.make_directories(install_);
        put("tavrix.exe", "host");
        put("libtavrix.dll", "library");
    }
    // A new, empty backup directory in a transaction of its own.
    std::string new_backup(int n) const {
        // A transaction id has 32 characters: thirty times "a" and two digits for n. Only the low
        // 8 bits of n count, so n must stay below 256 to be unique.
        auto directory = create_transaction_directory(*workspace_, std::string(30, 'a') + hex2(n));
        EXPECT_TRUE(directory);
        auto backup = create_backup_directory(*directory);
        EXPECT_TRUE(backup) << backup.error();
        return backup ? backup->path() : std::string();
    }
    static std::string hex2(int n) {
        constexpr char digits[] = "0123456789abcdef";
        // The high digit comes first: 26 is 1 and 10, which gives "1a".
        return {digits[(n >> 4) & 15], digits[n & 15]};
    }

    std::string install_ = installation;

    std::string backup_path() const { return directory_->path() + "\\backup"; }
    std::string index_text(const std::string& backup) const {
        return test::read_file(native(backup) + "/vesk-backup-index.json");
    }
};

TEST_F(BackupTest, CopiesTheInstallationAndItsIndexReadsBackAsTheTreeItHolds) {
    put("docs/readme.txt", "read me");
    // The index's name is reserved only at the top of the backup, so a file of that name deeper
    // down is copied like any other.
    put("deep/vesk-backup-index.json", "not the index");
    dir("empty");
    auto transaction = lock();
    // The transaction is led through its phases up to BackingUp before the backup is made.
    advance(transaction, {P::Prepared, P::Quiescing, P::BackingUp});

    auto backup = backup_installation(installation, *directory_, transaction);
    ASSERT_TRUE(backup) << backup.error();
    EXPECT_EQ(test::read_file(native(backup_path()) + "/docs/readme.txt"), "read me");

    const auto tree = read_backup_index(backup->path(), binding_);
    ASSERT_TRUE(tree) << tree.error();
    EXPECT_EQ(tree->directories, (std::set<std::string>{"deep", "docs", "empty"}));
    // The two images and the two files put above. The index does not list itself.
    ASSERT_EQ(tree->files.size(), 4u);
    EXPECT_EQ(tree->files.at("docs/readme.txt"), (TreeFile{7, test::sha256_of("read me")}));
    EXPECT_TRUE(verify_tree(installation, *tree)) << "the index describes the installation as it was";

    // Written once: a second backup of the same transaction fails before it copies anything.
    put("late.txt", "late");
    EXPECT_FALSE(backup_installation(installation, *directory_, transaction));
    EXPECT_FALSE(fs::exists(native(backup_path()) + "/late.txt"));
}

TEST_F(BackupTest, TheIndexIsCompactAndListsPathsInByteOrder) {
    put("a.txt", "1");
    put("a/x", "2");
    put("B.txt", "3");
    dir("a/b");
    const std::string backup = new_backup(0);
    ASSERT_TRUE(create_backup(installation, backup, binding_));
    const auto json = parse_json_strict(index_text(backup));
    ASSERT_TRUE(json);
    // Writing the parsed index again gives the same bytes, so the file holds no spare white space.
    EXPECT_EQ(write_json(*json), index_text(backup));
    EXPECT_EQ((*json)["directories"], Json::parse(R"(["a","a/b"])"));
    std::vector<std::string> files;
    for (const auto& entry : (*json)["files"])
        files.push_back(entry["path"]);
    // Capitals come before small letters in byte order, so "B.txt" leads. "." is 2E and "/" is 2F,
    // which puts "a.txt" before "a/x".
    EXPECT_EQ(files, (std::vector<std::string>{"B.txt", "a.txt", "a/x", "libtavrix.dll", "tavrix.exe"}));
    EXPECT_EQ(json->begin().key(), "schema");
}

// Each case gets a fresh installation and breaks one rule. The index must be missing afterwards,
// so a refused backup cannot be read as a complete one.
TEST_F(BackupTest, RefusesWhatTheCopyCannotHoldBeforeTheIndex) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* word;
    };
    const Case cases[] = {
        {"index name at the top", [this] { put("VESK-BACKUP-INDEX.JSON", "x"); }, "backup-path"},
        {"case collision", [this] { put("docs/Readme", "1"), put("docs/README", "2"); }, "backup-collision"},
        {"symbolic link", [this] { fs::create_symlink("/etc", native(install_) + "/docs-link"); },
         "backup-link"},
        {"link to a file deep down",
         [this] {
             dir("a/b");
             fs::create_symlink("/etc/hostname", native(install_) + "/a/b/host");
         },
         "backup-link"},
        {"one file above 512 MiB, sparse",
         [this] {
             const std::string path = native(install_) + "/big.bin";
             const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
             // 536870913 is 512 times 1024 times 1024, plus one: a single byte over the limit.
             // Setting the length alone takes almost no disk space.
             ASSERT_EQ(::ftruncate(fd, 536870913), 0);
             ::close(fd);
         },
         "backup-size"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        new_installation(++n);
        c.arrange();
        const std::string backup = new_backup(n);
        const auto made = create_backup(install_, backup, binding_);
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error().text(), c.word);
        EXPECT_FALSE(fs::exists(native(backup) + "/vesk-backup-index.json"));
        EXPECT_FALSE(fs::exists(native(backup) + "/big.bin")) << "refused before the copy was created";
    }
}

// Directories count as entries: 4094 of them and the two images make exactly 4096, which is
// accepted. One more gives 4097.
TEST_F(BackupTest, CopiesAtMost4096Entries) {
    // Two files are there already; empty folders make up the rest, so nothing large is written.
    for (int i = 0; i < 4094; ++i)
        dir("d" + std::to_string(i));
    ASSERT_TRUE(create_backup(installation, new_backup(1), binding_));
    dir("one-more");
    const auto made = create_backup(installation, new_backup(2), binding_);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), "backup-count");
}

// The index of a backup holding one file, changed by edit (a text replaces the whole index), then
// read back.
Result<ExpectedTree> read_edited(const std::string& backup, const std::string& native_backup,
                                 const Binding& binding, const std::function<void(Json&)>& edit) {
    BackupIndex index;
    index.binding = binding;
    index.files.push_back({"a.txt", 1, test::sha256_of("1")});
    // Starts from what the real serializer writes, so the edit is the only difference from a valid
    // index.
    Json json = *parse_json_strict(serialize_backup_index(index));
    edit(json);
    // A JSON string is written as it stands. This lets an edit produce text that a Json object
    // cannot hold, such as a repeated key or a long run of spaces.
    const std::string text = json.is_string() ? json.get<std::string>() : write_json(json);
    test::write_file(native_backup + "/vesk-backup-index.json", text);
    return read_backup_index(backup, binding);
}

TEST_F(BackupTest, ReadingTheIndexRefusesEveryBrokenRule) {
    const std::string sha1 = test::sha256_of("1");
    // The path goes into the JSON text without escaping, so a caller escapes it: the four
    // backslashes in the source below are two in the JSON and one in the path.
    const auto file = [&](std::string path, std::uint64_t size, std::string sha) {
        return Json::parse(R"({"path":")" + path + R"(","size":)" + std::to_string(size) + R"(,"sha256":")" +
                           sha + "\"}");
    };
    struct Case {
        const char* name;
        std::function<void(Json&)> edit;
        const char* word; // nullptr: accepted
    };
    // The index being edited holds the single file "a.txt" of size 1. That is why a directory
    // "A.TXT" collides with it: files and directories share one set of names, compared without
    // regard to case.
    const Case cases[] = {
        {"as written", [](Json&) {}, nullptr},
        {"as an array of values",
         [](Json& j) {
             // The values stand in the order of the index's keys and are read by position.
             j = Json::array({j["schema"], j["binding"], j["directories"], j["files"]});
         },
         nullptr},
        {"schema 1", [](Json& j) { j["schema"] = 1; }, "backup-index"},
        {"extra key", [](Json& j) { j["extra"] = 1; }, "backup-index"},
        {"repeated key",
         [](Json& j) {
             std::string text = write_json(j);
             // Position 1 is just after the opening brace, so the key comes twice in the text.
             text.insert(1, R"("schema":2,)");
             j = text;
         },
         "backup-index"},
        {"entry with an extra key", [](Json& j) { j["files"][0]["mode"] = 1; }, "backup-index"},
        {"upper-case hash digit", [&](Json& j) { j["files"][0] = file("a.txt", 1, "A" + sha1.substr(1)); },
         "backup-index"},
        {"file above 512 MiB", [&](Json& j) { j["files"][0] = file("a.txt", 536870913, sha1); },
         "backup-index"},
        {"4097 entries",
         [](Json& j) {
             // With the one file already there, 4096 directories make 4097 entries. Counting from
             // 10000 gives every name five digits, so the list is in byte order and only the
             // number is wrong.
             for (int i = 0; i < 4096; ++i)
                 j["directories"].push_back("d" + std::to_string(10000 + i));
         },
         "backup-index"},
        {"binding null", [](Json& j) { j["binding"] = nullptr; }, "backup-binding"},
        {"binding missing", [](Json& j) { j.erase("binding"); }, "backup-binding"},
        {"another transaction's binding",
         [](Json& j) { j["binding"] = serialize_binding(test::test_binding(std::string(32, 'f'))); },
         "backup-binding"},
        {"backslash in a path", [&](Json& j) { j["files"][0] = file("a\\\\b", 1, sha1); }, "backup-path"},
        {"index name at the top", [&](Json& j) { j["files"][0] = file("Vesk-Backup-Index.json", 1, sha1); },
         "backup-path"},
        {"case collision", [](Json& j) { j["directories"] = Json::array({"A.TXT"}); }, "backup-collision"},
        {"exactly 2 GiB in total",
         [&](Json& j) {
             // Four times 536870912 is 2147483648, exactly 2 GiB. Each file is also exactly at the
             // limit for one file, so both limits are accepted at their edge.
             j["files"] = Json::array();
             for (const char* name : {"p", "q", "r", "s"})
                 j["files"].push_back(file(name, 536870912, sha1));
         },
         nullptr},
        {"2 GiB and a byte in total",
         [&](Json& j) {
             // "o" sorts before "p", so the list stays in order and the one extra byte is the only
             // broken rule.
             j["files"] = Json::array({file("o", 1, sha1)});
             for (const char* name : {"p", "q", "r", "s"})
                 j["files"].push_back(file(name, 536870912, sha1));
         },
         "backup-size"},
        {"index above 4 MiB", [](Json& j) { j = write_json(j) + std::string(4194304, ' '); },
         "backup-index-size"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string backup = new_backup(++n);
        const auto tree = read_edited(backup, native(backup), binding_, c.edit);
        if (!c.word) {
            EXPECT_TRUE(tree) << tree.error();
        } else {
            ASSERT_FALSE(tree);
            EXPECT_EQ(tree.error().text(), c.word);
        }
    }
}

} // namespace
} // namespace vesk
