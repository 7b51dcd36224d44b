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
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()))
        throw std::invalid_argument(std::string("\"") + key + "\" is out of range");
    return value.get<qint64>();
}

int intField(const Json& object, const char* key)
{
    const qint64 value = integerField(object, key);
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw std::invalid_argument(std::string("\"") + key + "\" is out of range");
    return int(value);
}

// Dates hold ±8.64e15 ms; a time beyond sorts as the oldest.
constexpr qint64 kMaxSeconds = 8'640'000'000'000;

qint64 timeKey(const Entry& entry)
{
    return entry.modifiedTime < -kMaxSeconds || entry.modifiedTime > kMaxSeconds
               ? std::numeric_limits<qint64>::min()
               : entry.modifiedTime;
}

struct Keyed {
    QString key;
    qint64 number = 0;
    EntryPtr entry;
};

QString extensionKey(const QString& lowered)
{
    const qsizetype dot = lowered.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? lowered : lowered.mid(dot + 1);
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
    m_items = entries;
    notify();
}

bool SelectedItems::valid() const
{
    return std::any_of(m_items.begin(), m_items.end(), [](const EntryPtr& entry) { return !entry->isDrive(); });
}

void SelectedItems::notify()
{
    for (const auto& listener : m_listeners)
        listener();
}

std::vector<EntryPtr> _sortList(std::vector<EntryPtr> entries, SortBy sortBy, bool ascending) // NOLINT
{
    std::vector<Keyed> directories;
    std::vector<Keyed> files;
    if (sortBy == SortBy::modified) {
        files.reserve(entries.size());
        for (EntryPtr& entry : entries)
            files.push_back(Keyed{{}, timeKey(*entry), std::move(entry)});
    } else {
        for (EntryPtr& entry : entries) {
            const bool isDirectory = entry->entryType <= 3;
            QString lowered = entry->name.toLower();
            if (!isDirectory && sortBy == SortBy::type)
                lowered = extensionKey(lowered);
            (isDirectory ? directories : files).push_back(Keyed{std::move(lowered), entry->size, std::move(entry)});
        }
    }
    const auto byKey = [ascending](const Keyed& a, const Keyed& b) { return ascending ? a.key < b.key : b.key < a.key; };
    // Ascending means the largest and the newest first.
    const auto byNumber = [ascending](const Keyed& a, const Keyed& b) {
        return ascending ? a.number > b.number : a.number < b.number;
    };
    std::sort(directories.begin(), directories.end(), byKey);
    if (sortBy == SortBy::size || sortBy == SortBy::modified)
        std::sort(files.begin(), files.end(), byNumber);
    else
        std::sort(files.begin(), files.end(), byKey);

    std::vector<EntryPtr> sorted;
    sorted.reserve(directories.size() + files.size());
    for (Keyed& keyed : directories)
        sorted.push_back(std::move(keyed.entry));
    for (Keyed& keyed : files)
        sorted.push_back(std::move(keyed.entry));
    return sorted;
}
