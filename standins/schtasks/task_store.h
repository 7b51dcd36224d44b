// The registered tasks: one JSON record per task in the folder "C:\Windows\Tasks" under the Windows
// root, guarded by an exclusive lock on "store.lock" while one run of the tool reads or changes it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace schtasks {

// What a boot run needs besides the definition the tool answers a query with.
struct TaskRecord {
    std::string name; // "\Veskara-Update-Recovery-…"
    std::string user; // the account the task runs as
    std::string command;
    std::string arguments;
    std::string working_directory;
    std::string definition; // as a query prints it
};

class TaskStore {
public:
    // Opens (creating when missing) the store and takes its lock; nothing when the Windows root is
    // not set or the store cannot be opened.
    static std::optional<TaskStore> open();
    TaskStore(TaskStore&& other) noexcept;
    TaskStore(const TaskStore&) = delete;
    TaskStore& operator=(const TaskStore&) = delete;
    TaskStore& operator=(TaskStore&&) = delete;
    ~TaskStore();

    std::optional<TaskRecord> find(std::string_view name) const;
    bool save(const TaskRecord& record) const;
    bool remove(std::string_view name) const;

private:
    TaskStore(std::string folder, int lock) : m_folder(std::move(folder)), m_lock(lock) {}
    std::string file_of(std::string_view name) const;

    std::string m_folder; // native path
    int m_lock = -1;      // the held "store.lock"
};

} // namespace schtasks
