// The peers' file systems over a real folder: seeding, the Windows drives, and paths kept inside.
#include "peer_file_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;
using standin::Json;
using standin::PeerFileSystem;

namespace {

class PeerFileSystemTest : public ::testing::Test {
protected:
    // The process id and the test's name keep parallel runs in separate folders. The folder is
    // cleared first as well, since an aborted run never reaches TearDown.
    void SetUp() override {
        home = fs::temp_directory_path() / ("peer-fs-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(home);
        fs::create_directories(home);
    }
    void TearDown() override { fs::remove_all(home); }

    // Reduces a listing to "name:type" texts, sorted so that the tests do not depend on the order
    // of entries. In the listings below 0 is a folder, 1 a link to a folder, 3 a drive and 4 a
    // file.
    static std::vector<std::string> names(const Json& listing) {
        std::vector<std::string> result;
        for (const auto& entry : listing.at("entries"))
            result.push_back(entry.at("name").get<std::string>() + ":" +
                             std::to_string(entry.at("entry_type").get<int>()));
        std::sort(result.begin(), result.end());
        return result;
    }

    fs::path home;
};

} // namespace

TEST_F(PeerFileSystemTest, AWindowsPeerMapsDrivesIntoItsFolders) {
    // The peer id contains separators and dots on purpose. Each of them becomes an underscore, so
    // "../evil/id" ends as the single folder "___evil_id" below remote-fs.
    PeerFileSystem files(Json::object(), "Windows", "../evil/id", home);
    const Json drives = files.listing("/", false);
    EXPECT_EQ(drives.at("path"), "/");
    EXPECT_TRUE(fs::is_directory(home / "remote-fs" / "___evil_id")) << "the peer id is one folder name";
    // "C::3" is the drive name "C:" followed by the helper's own colon and type 3.
    EXPECT_EQ(names(drives), (std::vector<std::string>{"C::3", "D::3"}));

    const Json byHome = files.listing("", false);
    EXPECT_EQ(byHome.at("path"), "C:\\Users\\demo") << "the empty path lists the home under its own path";
    EXPECT_EQ(names(byHome), (std::vector<std::string>{"Documents:0", "Empty:0", "Pictures:0",
                                                       "archive.bin:4", "readme.md:4"}));
    // A lower-case drive letter and a forward slash lead to the same folder as the Windows
    // spelling.
    EXPECT_EQ(names(files.listing("c:/Users", false)), (std::vector<std::string>{"demo:0"}));
    // With the second argument true the home has six entries, one more than the five listed above.
    EXPECT_EQ(files.listing("C:\\Users\\demo", true).at("entries").size(), 6u);
    EXPECT_EQ(names(files.listing("D:\\", false)), (std::vector<std::string>{"data.bin:4"}));

    // Covers a drive without its separator, an unknown drive, a path without a drive, climbing
    // above the drive, a missing folder and a drive behind a slash.
    for (const char* refused :
         {"C:", "E:\\", "\\Users", "C:\\..\\..", "C:\\Users\\..\\..\\..", "C:\\missing", "/C:"})
        EXPECT_THROW(files.listing(refused, false), std::runtime_error) << refused;
}

TEST_F(PeerFileSystemTest, ALinuxPeerRefusesEscapesAndLinksLeadingOut) {
    const fs::path root = home / "root";
    // The "root" entry names the real folder that plays the peer's "/". It lies inside home, so a
    // file directly in home is outside the peer's reach.
    PeerFileSystem files(Json{{"root", root.string()}}, "Linux", "p", home);
    EXPECT_EQ(files.listing("", false).at("path"), "/home/demo");
    std::ofstream(home / "secret") << "x";
    // "out" leads to the parent of the root and has to be hidden. "in", made next, stays inside
    // but points to a folder above itself, so a walk that followed links would go round in
    // circles.
    fs::create_directory_symlink(home, root / "home" / "demo" / "out");
    fs::create_directory_symlink(root / "home", root / "home" / "demo" / "in");
    const auto listed = names(files.listing("/home/demo", false));
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "out:1"), 0);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "in:1"), 1)
        << "a link inside the root is listed as one";
    for (const char* refused :
         {"/home/demo/out", "/home/demo/out/", "/..", "/home/../../", "home", "/home/demo/out/secret"})
        EXPECT_THROW(files.listing(refused, false), std::runtime_error) << refused;
    EXPECT_THROW(files.createDir("/home/demo/out/made"), std::runtime_error);
    // The exception alone would not show that nothing was written, so the target behind the link
    // is checked too.
    EXPECT_FALSE(fs::exists(home / "made"));
    EXPECT_THROW(files.createDir("/../made"), std::runtime_error);

    files.createDir("/home/demo/new");
    EXPECT_TRUE(fs::is_directory(root / "home" / "demo" / "new"));
    EXPECT_THROW(files.createDir("/home/demo/new"), std::runtime_error) << "exists already";
    // Expects the folder made just above and the seeded "Empty". Reaching either of them a second
    // time through "in" would add further paths.
    const Json empty = files.emptyDirs("/home/demo", false);
    EXPECT_EQ(empty.at("path"), "/home/demo");
    std::vector<std::string> paths;
    for (const auto& listing : empty.at("empty_dirs"))
        paths.push_back(listing.at("path"));
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"/home/demo/Empty", "/home/demo/new"}))
        << "links are not followed";
}
