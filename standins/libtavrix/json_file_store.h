// One JSON object kept in a file that several processes share: every read re-reads the file under a
// shared lock, every change re-reads, changes and atomically replaces it under an exclusive lock.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>

namespace standin {

class JsonFileStore {
public:
    using Json = nlohmann::ordered_json;

    explicit JsonFileStore(std::filesystem::path file);

    const std::filesystem::path& file() const { return m_file; }

    // The stored object; an empty object when the file is missing or unreadable.
    Json read() const;
    // Runs `change` on the current object and writes the result back; returns what `change` returned.
    Json modify(const std::function<Json(Json&)>& change);

private:
    std::filesystem::path m_file;
    std::filesystem::path m_lockFile; // the lock lives beside the data, whose inode each write replaces
};

} // namespace standin
