// The records of a directory listing that the file-transfer models and the window share: entries,
// listings, the options a side is read with, a selection, and the sort routine.
#pragma once

#include "models/json_fields.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

enum class SortBy { name, type, modified, size };
QString sortByText(SortBy sortBy);

// One entry; shared and compared by identity, never copied into a listing.
struct Entry {
    int entryType = 4; // 0..2 directories, 3 a drive, 4 and above files
    qint64 modifiedTime = 0;
    QString name;
    QString path;
    qint64 size = 0;

    // Throws std::invalid_argument on a missing key or one of another type (1.0 and "5" are no integers).
    static std::shared_ptr<Entry> fromJson(const Json& object);
    bool isDirectory() const { return entryType < 3; }
    bool isDrive() const { return entryType == 3; }
    bool isFile() const { return entryType >= 4; }
    // None when the time lies outside the range a date can hold.
    std::optional<QDateTime> lastModified() const;
};
using EntryPtr = std::shared_ptr<Entry>;

struct FileDirectory {
    std::vector<EntryPtr> entries;
    int id = 0;
    QString path;

    // Throws std::invalid_argument; one bad entry refuses the whole listing.
    static FileDirectory fromJson(const Json& object);
    static FileDirectory parse(const std::string& text);
    // Sets every entry's full path, then sorts ascending by the key when one is given.
    void format(bool isWindows, std::optional<SortBy> sortBy = std::nullopt);
    void changeSortStyle(SortBy sortBy, bool ascending = true);
    void clear() { *this = FileDirectory{}; }
    // Identity of the entries, so a re-sorted listing counts as changed.
    bool operator==(const FileDirectory&) const = default;
};

struct DirectoryOptions {
    QString home;
    bool showHidden = false;
    bool isWindows = false;

    void clear() { *this = DirectoryOptions{}; }
    bool operator==(const DirectoryOptions&) const = default;
};

// One side's own records at one moment.
struct DirectoryData {
    const DirectoryOptions& options;
    const FileDirectory& directory;
};

class SelectedItems {
public:
    explicit SelectedItems(bool isLocal) : m_isLocal(isLocal) {}

    bool isLocal() const { return m_isLocal; }
    const std::vector<EntryPtr>& items() const { return m_items; }
    void add(const EntryPtr& entry);
    void remove(const EntryPtr& entry);
    void clear();
    void selectAll(const std::vector<EntryPtr>& entries);
    // Holds at least one entry that is no drive.
    bool valid() const;
    void listen(std::function<void()> listener) { m_listeners.push_back(std::move(listener)); }

private:
    void notify();

    bool m_isLocal;
    std::vector<EntryPtr> m_items;
    std::vector<std::function<void()>> m_listeners;
};

// Lower-cases each name once per sort; equal keys keep no defined order.
std::vector<EntryPtr> _sortList(std::vector<EntryPtr> entries, SortBy sortBy, bool ascending); // NOLINT
