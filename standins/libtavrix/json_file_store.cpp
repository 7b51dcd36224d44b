/*
 * Keeps one JSON object in a file, using flock() on a separate lock file to order its users.
 * read() parses under a shared lock; modify() holds the exclusive lock while it parses, runs the
 * callback and renames a freshly written temporary file over the old one. If the callback throws,
 * the lock is released and nothing is written. The callback must not use the same store: a second
 * lock taken inside it would wait forever.
 */
#include "json_file_store.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace standin {
namespace {

// The lock belongs to the descriptor opened here, so two instances exclude each other even within
// one process.
class FileLock {
public:
    FileLock(const std::filesystem::path& path, int operation) {
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0)
            throw std::runtime_error("cannot open lock file " + path.string());
        while (::flock(m_fd, operation) != 0) {
            // A signal can interrupt the wait, which is then repeated. On other errors the
            // descriptor is closed by hand, since a throwing constructor runs no destructor.
            if (errno != EINTR) {
                ::close(m_fd);
                throw std::runtime_error("cannot lock " + path.string());
            }
        }
    }
    ~FileLock() { ::close(m_fd); } // closing releases the lock
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int m_fd = -1;
};

// A file that cannot be opened gives an empty object without setting `corrupt`; an empty file or
// one holding an array does set it.
JsonFileStore::Json parseFile(const std::filesystem::path& file, bool* corrupt) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return JsonFileStore::Json::object();
    std::stringstream text;
    text << in.rdbuf();
    auto json = JsonFileStore::Json::parse(text.str(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        if (corrupt)
            *corrupt = true;
        return JsonFileStore::Json::object();
    }
    return json;
}

void writeAtomically(const std::filesystem::path& file, const std::string& text) {
    // The temporary file sits beside the target because rename() is atomic only within one file
    // system.
    const auto temp = file.string() + ".tmp." + std::to_string(::getpid());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot write " + temp);
    size_t written = 0;
    // write() may accept only part of the text, so the loop goes on from the bytes already
    // written.
    while (written < text.size()) {
        const auto n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            ::unlink(temp.c_str());
            throw std::runtime_error("cannot write " + temp);
        }
        written += static_cast<size_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
    if (::rename(temp.c_str(), file.c_str()) != 0) {
        ::unlink(temp.c_str());
        throw std::runtime_error("cannot replace " + file.string());
    }
}

} // namespace

JsonFileStore::JsonFileStore(std::filesystem::path file)
    : m_file(std::move(file)), m_lockFile(m_file.string() + ".lock") {}

JsonFileStore::Json JsonFileStore::read() const {
    // A failure to create the folder shows up right after, when the lock file cannot be opened and
    // FileLock throws.
    std::error_code ignored;
    std::filesystem::create_directories(m_file.parent_path(), ignored);
    FileLock lock(m_lockFile, LOCK_SH);
    return parseFile(m_file, nullptr);
}

JsonFileStore::Json JsonFileStore::modify(const std::function<Json(Json&)>& change) {
    std::error_code ignored;
    std::filesystem::create_directories(m_file.parent_path(), ignored);
    FileLock lock(m_lockFile, LOCK_EX);
    bool corrupt = false;
    Json json = parseFile(m_file, &corrupt);
    if (corrupt) {
        // Keep the unreadable file for inspection instead of silently overwriting what it held.
        std::filesystem::rename(m_file, m_file.string() + ".corrupt", ignored);
        std::fprintf(stderr, "veskara-standin: %s was not a JSON object; kept as .corrupt\n", m_file.c_str());
    }
    Json result = change(json);
    writeAtomically(m_file, json.dump(2, ' ', false, Json::error_handler_t::replace));
    return result;
}

} // namespace standin
