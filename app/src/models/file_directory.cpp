/*
 * Turns the JSON text of a folder listing into shared Entry records, sorts them and tracks which
 * ones are selected. parse() hands the decoded object to fromJson(), which checks each field
 * strictly and throws std::invalid_argument on the first bad one. Full paths are empty until
 * format() joins the folder path with each name. Sorting goes through _sortList(), which orders
 * small key records and then moves the entry pointers into place. Listings and selections hold the
 * same Entry objects, so a change to an entry shows in both.
 */
#include "models/file_directory.h"

#include "models/path_util.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace {

qint64 integerField(const Json& object, const char* key)
{
    const Json& value = json_fields::member(object, key);
    if (!value.is_number_integer())
        throw std::invalid_argument(std::string("\"") + key + "\" is no integer");
    // The JSON library keeps large positive integers as unsigned, and get<qint64>() would wrap
    // them silently: 9223372036854775808 would come out negative.
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()))
        throw std::invalid_argument(std::string("\"") + key + "\" is out of range");
    return value.get<qint64>();
}

int intField(const Json& object, const char* key)
{
    // Read at 64 bits first, so that 4294967300 is refused instead of being cut down to 4, which
    // would pass as a file's entry type.
    const qint64 value = integerField(object, key);
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw std::invalid_argument(std::string("\"") + key + "\" is out of range");
    return int(value);
}

// Dates hold ±8.64e15 ms; a time beyond sorts as the oldest.
constexpr qint64 kMaxSeconds = 8'640'000'000'000;

qint64 timeKey(const Entry& entry)
{
    // All times out of range share the smallest key, which lastModified() also uses as its mark
    // for "no date".
    return entry.modifiedTime < -kMaxSeconds || entry.modifiedTime > kMaxSeconds
               ? std::numeric_limits<qint64>::min()
               : entry.modifiedTime;
}

// Small sort records: a view of a lowered name (or a number) and the entry's index.
struct TextKey {
    // Points into a string owned elsewhere, which must stay alive and unchanged while the key is
    // in use.
    QStringView key;
    quint32 index;
};
struct NumberKey {
    qint64 number;
    quint32 index;
};

// Where the extension key begins: behind the last ".", or the whole name.
qsizetype extensionFrom(const QString& lowered)
{
    // "archive.tar.gz" has its last dot at 11, so the key starts at 12 and is "gz"; "readme" has
    // none and gives 0. A name ending in a dot gives an empty key.
    const qsizetype dot = lowered.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? 0 : dot + 1;
}

template <typename Key, typename Less> void sortKeys(std::vector<Key>& keys, bool ascending, Less less)
{
    // Descending swaps the arguments rather than negating the result, because std::sort needs
    // equal keys to compare false both ways.
    if (ascending)
        std::sort(keys.begin(), keys.end(), less);
    else
        std::sort(keys.begin(), keys.end(), [&less](const Key& a, const Key& b) { return less(b, a); });
}

} // namespace

QString sortByText(SortBy sortBy)
{
    switch (sortBy) {
    case SortBy::name:
        return QStringLiteral("Name");
    case SortBy::type:
        return QStringLiteral("Type");
    case SortBy::modified:
        return QStringLiteral("Modified");
    case SortBy::size:
        return QStringLiteral("Size");
    }
    return {};
}

std::shared_ptr<Entry> Entry::fromJson(const Json& object)
{
    json_fields::objectOf(object, "entry");
    auto entry = std::make_shared<Entry>();
    entry->entryType = intField(object, "entry_type");
    entry->modifiedTime = integerField(object, "modified_time");
    entry->name = json_fields::text(object, "name");
    entry->size = integerField(object, "size");
    return entry;
}

std::optional<QDateTime> Entry::lastModified() const
{
    // This test comes before the multiplication by 1000, which could otherwise overflow; at the
    // limit the product is 8.64e15.
    if (timeKey(*this) == std::numeric_limits<qint64>::min())
        return std::nullopt;
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(modifiedTime * 1000);
    if (!time.isValid())
        return std::nullopt;
    return time;
}

FileDirectory FileDirectory::fromJson(const Json& object)
{
    json_fields::objectOf(object, "listing");
    FileDirectory directory;
    directory.id = intField(object, "id");
    directory.path = json_fields::text(object, "path");
    const Json& entries = json_fields::member(object, "entries");
    if (!entries.is_array())
        throw std::invalid_argument("\"entries\" is no array");
    directory.entries.reserve(entries.size());
    for (const Json& entry : entries)
        directory.entries.push_back(Entry::fromJson(entry));
    return directory;
}

FileDirectory FileDirectory::parse(const std::string& text)
{
    try {
        // The std::invalid_argument errors from fromJson() pass through untouched; only the
        // library's own exceptions are converted below.
        return fromJson(Json::parse(text));
    } catch (const Json::exception& error) {
        throw std::invalid_argument(error.what());
    }
}

void FileDirectory::format(bool isWindows, std::optional<SortBy> sortBy)
{
    for (const EntryPtr& entry : entries)
        entry->path = PathUtil::join(path, entry->name, isWindows);
    if (sortBy)
        changeSortStyle(*sortBy);
}

void FileDirectory::changeSortStyle(SortBy sortBy, bool ascending)
{
    entries = _sortList(std::move(entries), sortBy, ascending);
}

void SelectedItems::add(const EntryPtr& entry)
{
    // Entries are compared by pointer, so the same file read again in a new listing counts as a
    // different entry. A refused entry triggers no notification.
    if (!entry || entry->isDrive() || std::find(m_items.begin(), m_items.end(), entry) != m_items.end())
        return;
    m_items.push_back(entry);
    notify();
}

void SelectedItems::remove(const EntryPtr& entry)
{
    const auto it = std::find(m_items.begin(), m_items.end(), entry);
    if (it == m_items.end())
        return;
    m_items.erase(it);
    notify();
}

void SelectedItems::clear()
{
    if (m_items.empty())
        return;
    m_items.clear();
    notify();
}

void SelectedItems::selectAll(const std::vector<EntryPtr>& entries)
{
    // Takes the list as it is, without the filter in add(), so drives can get in; valid()
    // therefore looks for an entry that is no drive.
    m_items = entries;
    notify();
}

bool SelectedItems::valid() const
{
    return std::any_of(m_items.begin(), m_items.end(),
                       [](const EntryPtr& entry) { return !entry->isDrive(); });
}

void SelectedItems::notify()
{
    for (const auto& listener : m_listeners)
        listener();
}

std::vector<EntryPtr> _sortList(std::vector<EntryPtr> entries, SortBy sortBy, bool ascending) // NOLINT
{
    // Names are lowered once per sort, and only where they are the key.
    std::vector<QString> lowered(entries.size());
    // The views in these keys refer to the strings above, whose vector has its full size from the
    // start and so never reallocates.
    std::vector<TextKey> directories;
    std::vector<TextKey> filesByText;
    std::vector<NumberKey> filesByNumber;
    for (quint32 i = 0; i < entries.size(); ++i) {
        const Entry& entry = *entries[i];
        // By modification time, folders and files share one list and mix; the other sorts put
        // folders and drives first.
        if (sortBy == SortBy::modified) {
            filesByNumber.push_back(NumberKey{timeKey(entry), i});
        } else if (entry.entryType <= 3) {
            // Folders and drives go by name even when the files are sorted by type or size.
            lowered[i] = entry.name.toLower();
            directories.push_back(TextKey{lowered[i], i});
        } else if (sortBy == SortBy::size) {
            filesByNumber.push_back(NumberKey{entry.size, i});
        } else {
            lowered[i] = entry.name.toLower();
            const qsizetype from = sortBy == SortBy::type ? extensionFrom(lowered[i]) : 0;
            filesByText.push_back(TextKey{QStringView(lowered[i]).mid(from), i});
        }
    }
    // Plain text order, so "file10" comes before "file9".
    const auto byText = [](const TextKey& a, const TextKey& b) { return a.key < b.key; };
    // Ascending means the largest and the newest first.
    const auto byNumber = [](const NumberKey& a, const NumberKey& b) { return a.number > b.number; };
    // Each group is sorted separately, so descending reverses the order inside a group but keeps
    // folders ahead of files.
    sortKeys(directories, ascending, byText);
    sortKeys(filesByText, ascending, byText);
    sortKeys(filesByNumber, ascending, byNumber);

    std::vector<EntryPtr> sorted;
    sorted.reserve(entries.size());
    // Every index sits in exactly one of the three lists, so each pointer is moved out once and
    // none is lost.
    for (const TextKey& key : directories)
        sorted.push_back(std::move(entries[key.index]));
    for (const TextKey& key : filesByText)
        sorted.push_back(std::move(entries[key.index]));
    for (const NumberKey& key : filesByNumber)
        sorted.push_back(std::move(entries[key.index]));
    return sorted;
}
