/*
 * Keeps task records as JSON files in one folder, under a file lock held for as long as a
 * TaskStore lives. Outside code gets a store only from open(), which takes the lock first, so
 * lookups and changes run while it is held. Different task names can map to the same file, which
 * is why the name is stored in the record and compared again on reading.
 */
#include "task_store.h"

#include "platform/drives.h"
#include "platform/test_hooks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace schtasks {

std::optional<TaskStore> TaskStore::open() {
    const auto folder = vesk::platform::native_path("C:\\Windows\\Tasks");
    if (!folder)
        return std::nullopt;
    std::error_code error;
    std::filesystem::create_directories(*folder, error);
    if (error)
        return std::nullopt;
    const int lock = ::open((*folder + "/store.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0)
        return std::nullopt;
    // Waits until another holder lets go; it does not fail because the store is in use.
    if (::flock(lock, LOCK_EX) != 0) {
        ::close(lock);
        return std::nullopt;
    }
    vesk::platform::record_durable_put(*folder + "/store.lock", "", 0600);
    return TaskStore(*folder, lock);
}

// The source gives up its descriptor, or its destructor would close it and drop the lock the new
// object relies on.
TaskStore::TaskStore(TaskStore&& other) noexcept : m_folder(std::move(other.m_folder)), m_lock(other.m_lock) {
    other.m_lock = -1;
}

TaskStore::~TaskStore() {
    // Closing the descriptor releases the lock.
    if (m_lock >= 0)
        ::close(m_lock);
}

// The mapping loses detail: "\a.b" and "a_b" both give "a_b.json".
std::string TaskStore::file_of(std::string_view name) const {
    // Task names lie in the root folder: "\" and a name of letters, digits and "-".
    std::string file(name.starts_with('\\') ? name.substr(1) : name);
    for (char& c : file) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-')
            c = '_';
    }
    return m_folder + "/" + file + ".json";
}

std::optional<TaskRecord> TaskStore::find(std::string_view name) const {
    std::ifstream in(file_of(name), std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    try {
        const auto j = nlohmann::ordered_json::parse(text.str());
        // A missing field makes at() throw, so a damaged record is reported as not found, like
        // this mismatch.
        if (j.at("name").get<std::string>() != name)
            return std::nullopt;
        return TaskRecord{
            j.at("name"),      j.at("user"), j.at("command"), j.at("arguments"), j.at("working_directory"),
            j.at("definition")};
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

bool TaskStore::save(const TaskRecord& r) const {
    nlohmann::ordered_json j;
    j["name"] = r.name;
    j["user"] = r.user;
    j["command"] = r.command;
    j["arguments"] = r.arguments;
    j["working_directory"] = r.working_directory;
    j["definition"] = r.definition;
    const std::string path = file_of(r.name);
    // The record is written beside the old file and renamed over it, so a failed write leaves the
    // old record whole.
    const std::string next = path + ".next";
    {
        std::ofstream out(next, std::ios::binary | std::ios::trunc);
        out << j.dump();
        if (!out.flush())
            return false;
    }
    if (std::rename(next.c_str(), path.c_str()) != 0)
        return false;
    vesk::platform::record_durable_put(path, j.dump(), 0644);
    return true;
}

// Also false when there is no such task.
bool TaskStore::remove(std::string_view name) const {
    if (::unlink(file_of(name).c_str()) != 0)
        return false;
    vesk::platform::record_path("durable-remove", file_of(name));
    return true;
}

} // namespace schtasks
