// Listings: the strict reader, sorting under every key and direction, selections and dates.
#include "models/file_directory.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// Builds an entry without a path, since format is what fills paths in. In these tests types 0 and
// 1 sort as folders, 3 is a drive, and 4 and 5 sort as files.
EntryPtr entry(const char* name, int type, qint64 size = 0, qint64 time = 0)
{
    auto made = std::make_shared<Entry>();
    made->name = QString::fromUtf8(name);
    made->entryType = type;
    made->size = size;
    made->modifiedTime = time;
    return made;
}

QStringList names(const std::vector<EntryPtr>& entries)
{
    QStringList result;
    for (const EntryPtr& e : entries)
        result.append(e->name);
    return result;
}

// The body is pasted in unchecked, so a caller can pass one entry, several separated by commas, or
// something that is no entry at all.
std::string listing(const std::string& entryBody)
{
    return R"({"id": 0, "path": "/d", "entries": [)" + entryBody + "]}";
}

} // namespace

TEST(FileDirectoryTest, ReadsAWellFormedListingInOrderAndIgnoresExtraKeys)
{
    // "b" is placed before "a.txt" to show that parsing keeps the peer's order and leaves sorting
    // to format. A negative time is accepted as it stands.
    const FileDirectory dir = FileDirectory::parse(listing(
        R"({"entry_type": 0, "modified_time": 5, "name": "b", "size": 0, "extra": true},
           {"entry_type": 4, "modified_time": -3, "name": "a.txt", "size": 12})"));
    EXPECT_EQ(dir.path, "/d");
    ASSERT_EQ(dir.entries.size(), 2u);
    EXPECT_EQ(names(dir.entries), (QStringList{"b", "a.txt"}));
    EXPECT_EQ(dir.entries[1]->size, 12);
    EXPECT_EQ(dir.entries[1]->modifiedTime, -3);
}

TEST(FileDirectoryTest, OneBadKeyRefusesTheWholeListing)
{
    // The broken entry follows this good one in most cases, so a reader that kept what it had read
    // so far would be caught. Types are strict: 1.0 and "5" are not integers. Range counts too:
    // 18446744073709551615 does not fit a signed 64-bit size, nor 99999999999 a 32-bit type.
    const std::string good = R"({"entry_type": 4, "modified_time": 1, "name": "ok", "size": 1})";
    const std::vector<std::string> bad = {
        R"({"id": 0, "path": "/d"})",                  // no entries
        R"({"id": 0.0, "path": "/d", "entries": []})", // a real id
        R"({"id": 0, "path": null, "entries": []})",   // a null path
        R"({"id": 0, "path": "/d", "entries": {}})",   // entries no array
        listing(good + R"(, {"entry_type": 4, "modified_time": 1.0, "name": "x", "size": 1})"),
        listing(good + R"(, {"entry_type": 4, "modified_time": "5", "name": "x", "size": 1})"),
        listing(good + R"(, {"entry_type": 4, "modified_time": 1, "name": "x"})"),
        listing(good + R"(, {"entry_type": null, "modified_time": 1, "name": "x", "size": 1})"),
        listing(good + R"(, {"entry_type": 4, "modified_time": 1, "name": 7, "size": 1})"),
        listing(good +
                R"(, {"entry_type": 4, "modified_time": 1, "name": "x", "size": 18446744073709551615})"),
        listing(good + R"(, {"entry_type": 99999999999, "modified_time": 1, "name": "x", "size": 1})"),
        listing(good + R"(, 5)"),
        "not json",
        "[]",
    };
    for (const std::string& text : bad)
        EXPECT_THROW(FileDirectory::parse(text), std::invalid_argument) << text;
}

TEST(FileDirectoryTest, FormatJoinsPathsUnderEachRuleSetAndSortsAscending)
{
    FileDirectory drives;
    drives.path = "/";
    // The drives are given in reverse so that the sort has something to do.
    drives.entries = {entry("D:", 3), entry("C:", 3)};
    drives.format(true, SortBy::name);
    EXPECT_EQ(names(drives.entries), (QStringList{"C:", "D:"}));
    EXPECT_EQ(drives.entries[0]->path, "/C:") << "a bare drive is no root for join";

    FileDirectory posix;
    posix.path = "/home/u";
    posix.entries = {entry("a", 4)};
    // The call names no sort key and uses the default.
    posix.format(false);
    EXPECT_EQ(posix.entries[0]->path, "/home/u/a");
}

TEST(FileDirectoryTest, SortsUnderEveryKeyAndDirection)
{
    // A fresh list is built for every case, because _sortList takes its input by move and leaves
    // nothing dependable behind.
    const auto sample = [] {
        return std::vector<EntryPtr>{entry("y.log", 4, 10, 300), entry("B", 0, 0, 100),
                                     entry("x.TXT", 4, 30, 200), entry("a", 1, 0, 400),
                                     entry("README", 4, 20, 50), entry(".bashrc", 5, 5, 10),
                                     entry("a.tar.gz", 4, 7, 20)};
    };
    struct Case {
        SortBy by;
        bool ascending;
        QStringList expected;
    };
    // Under name, type and size, folders come first and are ordered by name, in the direction of
    // the flag. Under modified, they mix with the files by time. The flag reads backwards for
    // numbers: ascending by size starts at x.TXT with 30 and ends at .bashrc with 5, and ascending
    // by time starts at the newest, "a" with 400.
    const std::vector<Case> cases = {
        {SortBy::name, true, {"a", "B", ".bashrc", "a.tar.gz", "README", "x.TXT", "y.log"}},
        {SortBy::name, false, {"B", "a", "y.log", "x.TXT", "README", "a.tar.gz", ".bashrc"}},
        // ".bashrc" under "bashrc", "a.tar.gz" under "gz", "README" under "readme".
        {SortBy::type, true, {"a", "B", ".bashrc", "a.tar.gz", "y.log", "README", "x.TXT"}},
        {SortBy::type, false, {"B", "a", "x.TXT", "README", "y.log", "a.tar.gz", ".bashrc"}},
        {SortBy::size, true, {"a", "B", "x.TXT", "README", "y.log", "a.tar.gz", ".bashrc"}},
        {SortBy::size, false, {"B", "a", ".bashrc", "a.tar.gz", "y.log", "README", "x.TXT"}},
        {SortBy::modified, true, {"a", "y.log", "x.TXT", "B", "README", "a.tar.gz", ".bashrc"}},
        {SortBy::modified, false, {".bashrc", "a.tar.gz", "README", "B", "x.TXT", "y.log", "a"}},
    };
    for (const Case& c : cases) {
        auto entries = sample();
        // Addresses are noted before the move so that the sorted pointers can be matched against
        // them. Equal names alone would not reveal copies.
        std::vector<Entry*> before;
        for (const EntryPtr& e : entries)
            before.push_back(e.get());
        const auto sorted = _sortList(std::move(entries), c.by, c.ascending);
        EXPECT_EQ(names(sorted), c.expected) << sortByText(c.by).toStdString() << " " << c.ascending;
        for (const EntryPtr& e : sorted)
            EXPECT_NE(std::find(before.begin(), before.end(), e.get()), before.end())
                << "entries move, never copy";
        EXPECT_TRUE(_sortList({}, c.by, c.ascending).empty());
    }
}

TEST(FileDirectoryTest, DrivesStayUnderEveryKeyAndTypeKeysSortByExtension)
{
    for (const SortBy by : {SortBy::name, SortBy::type, SortBy::size}) {
        auto sorted = _sortList({entry("D:", 3, 0, 1), entry("C:", 3, 0, 2), entry("E:", 3, 0, 0)}, by, true);
        EXPECT_EQ(names(sorted), (QStringList{"C:", "D:", "E:"})) << sortByText(by).toStdString();
    }
    // Ascending by time means newest first, so the times 2, 1 and 0 give C:, D:, E:.
    auto byTime =
        _sortList({entry("D:", 3, 0, 1), entry("C:", 3, 0, 2), entry("E:", 3, 0, 0)}, SortBy::modified, true);
    EXPECT_EQ(names(byTime), (QStringList{"C:", "D:", "E:"}));
    // A name without an extension is keyed by the name itself, so the keys are "c", "doc" and
    // "zip", in that order.
    auto types = _sortList({entry("b.zip", 4), entry("a.doc", 4), entry("c", 4)}, SortBy::type, true);
    EXPECT_EQ(names(types), (QStringList{"c", "a.doc", "b.zip"}));
}

TEST(FileDirectoryTest, AnOutOfRangeTimeIsNoDateAndSortsOldest)
{
    EXPECT_EQ(entry("ok", 4, 0, 86400)->lastModified()->toSecsSinceEpoch(), 86400);
    // Both ends of the 64-bit range are tried along with the values 8,640,000,000,001 on each side
    // of zero. None of them may yield a date.
    for (const qint64 time : {std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min(),
                              qint64(8'640'000'000'001), qint64(-8'640'000'000'001)}) {
        const EntryPtr odd = entry("odd", 4, 0, time);
        EXPECT_FALSE(odd->lastModified()) << time;
        // An entry without a date goes behind every dated one, even when its raw number is the
        // largest possible. Comparing raw times would put the maximum first instead of after "old"
        // at -100.
        const auto sorted =
            _sortList({odd, entry("old", 4, 0, -100), entry("new", 4, 0, 100)}, SortBy::modified, true);
        EXPECT_EQ(names(sorted), (QStringList{"new", "old", "odd"})) << time;
    }
}

TEST(FileDirectoryTest, SelectionsKeepDrivesOutAndEntriesOnce)
{
    SelectedItems selection(true);
    int changes = 0;
    selection.listen([&] { ++changes; });
    const EntryPtr file = entry("f", 4);
    const EntryPtr drive = entry("C:", 3);
    selection.add(file);
    // Adding the same entry again changes nothing and must not notify, and the drive below is
    // turned away just as silently. That is why three adds end with one item and one change.
    selection.add(file);
    selection.add(drive);
    EXPECT_EQ(selection.items().size(), 1u);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(selection.valid());
    // Identity is the pointer and not the contents, so this twin counts as a second item.
    selection.add(entry("f", 4)); // equal by value, another entry
    EXPECT_EQ(selection.items().size(), 2u);

    // Unlike add, selectAll lets drives in. The count is two both before and after, so it is
    // valid() turning false that shows the drives are now selected.
    selection.selectAll({drive, entry("D:", 3)});
    EXPECT_EQ(selection.items().size(), 2u);
    EXPECT_FALSE(selection.valid());
    selection.clear();
    EXPECT_TRUE(selection.items().empty());
}
