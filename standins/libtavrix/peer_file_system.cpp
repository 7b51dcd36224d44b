/*
 * Maps a simulated peer's paths, in Windows or Linux style, onto a real folder and lists, creates
 * and checks folders there. A peer-side call first makes sure the root exists with its sample
 * content, then turns the path into a real one through resolve, which throws for what it refuses.
 * The listing helpers work on real paths and are shared with the local side. An empty "inside"
 * argument switches their check for links leading out off, as the local side does.
 */
#include "peer_file_system.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace standin {
namespace {

bool isHidden(const std::string& name) {
    return !name.empty() && name[0] == '.';
}

// The file clock may count from another epoch than the system clock, so the time is converted
// first; the result is whole seconds since 1970.
int64_t secondsOf(const fs::file_time_type& time) {
    const auto system = std::chrono::file_clock::to_sys(time);
    return std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
}

// Compares whole path parts, not characters: with root /r/p1, the candidate /r/p10 differs at the
// second name and is outside, while /r/p1 itself and /r/p1/x are inside.
bool within(const fs::path& candidate, const fs::path& root) {
    const auto mismatch = std::mismatch(root.begin(), root.end(), candidate.begin(), candidate.end());
    return mismatch.first == root.end();
}

// The folder's real form (links resolved) stays below `root`.
bool staysInside(const fs::path& path, const fs::path& root) {
    std::error_code error;
    // The weak form accepts a path whose last parts do not exist yet, which createDir depends on.
    // A path that cannot be resolved counts as outside.
    const fs::path real = fs::weakly_canonical(path, error);
    return !error && within(real, root);
}

// A peer id as a single folder name.
std::string folderName(const std::string& peerId) {
    std::string name;
    for (const char c : peerId)
        name += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '_';
    return name.empty() ? "_" : name;
}

// Writes blocks of 4096 bytes and cuts the last one to the rest: 120 bytes take one write of 120,
// and 64 KiB take sixteen full ones. A size of 0 leaves an empty file.
void writeFile(const fs::path& path, size_t size, char fill) {
    std::ofstream out(path, std::ios::binary);
    const std::string block(4096, fill);
    for (size_t written = 0; written < size; written += block.size())
        out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - written)));
}

void seedHome(const fs::path& home) {
    fs::create_directories(home / "Documents" / "Reports");
    fs::create_directories(home / "Pictures");
    fs::create_directories(home / "Empty");
    writeFile(home / "Documents" / "notes.txt", 120, 'n');
    writeFile(home / "Documents" / "Reports" / "q1.csv", 4 * 1024, 'q');
    writeFile(home / "Pictures" / "photo.raw", 256 * 1024, 'p');
    writeFile(home / "archive.bin", 2 * 1024 * 1024, 'a');
    writeFile(home / "readme.md", 12, 'r');
    writeFile(home / ".hidden", 7, 'h');
}

// Empty parts are dropped, so "/a//b/" gives "a" and "b". The parts "." and ".." are kept for the
// caller to judge. A backslash separates only for a Windows peer and is otherwise part of a name.
std::vector<std::string> splitParts(const std::string& path, bool windows) {
    std::vector<std::string> parts;
    std::string current;
    for (const char c : path) {
        if (c == '/' || (windows && c == '\\')) {
            if (!current.empty())
                parts.push_back(std::exchange(current, {}));
        } else {
            current += c;
        }
    }
    if (!current.empty())
        parts.push_back(current);
    return parts;
}

// Collects the empty folders at any depth below "folder", but not "folder" itself. "shown" turns a
// real path into the form the caller wants to see.
Json emptyBelow(const fs::path& folder, const std::function<std::string(const fs::path&)>& shown,
                bool showHidden, const fs::path& inside) {
    Json found = Json::array();
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, error);
    if (error)
        throw std::runtime_error("cannot read " + shown(folder) + ": " + error.message());
    for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
        if (error)
            throw std::runtime_error(error.message());
        const std::string name = it->path().filename().string();
        // Links are never followed; hidden folders are skipped whole.
        if (it->is_symlink() || (!showHidden && isHidden(name))) {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_directory())
            continue;
        if (!inside.empty() && !staysInside(it->path(), inside))
            continue;
        // Empty means no entry at all: a folder holding just a hidden file is not reported, even
        // when hidden names are left out. A folder holding just an empty folder is not reported
        // either, but its child is, and creating the child's path with its parents brings back
        // both.
        if (fs::is_empty(it->path(), error))
            found.push_back(Json{{"id", 0}, {"path", shown(it->path())}, {"entries", Json::array()}});
    }
    return found;
}

} // namespace

// "folder" is the real place that is read; "shownPath" appears only in the answer and in error
// texts, so a peer's real path does not show there.
Json listFolder(const fs::path& folder, const std::string& shownPath, bool showHidden,
                const fs::path& inside) {
    std::error_code error;
    if (!fs::is_directory(folder, error))
        throw std::runtime_error("no such folder: " + shownPath);
    Json entries = Json::array();
    fs::directory_iterator it(folder, error);
    if (error)
        throw std::runtime_error("cannot read " + shownPath + ": " + error.message());
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error)
            throw std::runtime_error("cannot read " + shownPath + ": " + error.message());
        const std::string name = it->path().filename().string();
        if (!showHidden && isHidden(name))
            continue;
        // This looks at the entry itself, while the folder and file tests further down follow a
        // link to its target. Together they tell a link to a folder from a plain folder.
        const bool link = it->is_symlink();
        if (link && !inside.empty() && !staysInside(it->path(), inside))
            continue; // a link leading out is not shown, and never followed
        // Kept apart from the loop's own error, so one unreadable entry does not end the listing.
        std::error_code statError;
        const bool directory = fs::is_directory(it->path(), statError);
        const bool file = !directory && fs::is_regular_file(it->path(), statError);
        if (!directory && !file)
            continue; // dangling links, sockets and devices
        // When the time cannot be read, the entry still appears, with a modified time of 0.
        const auto written = fs::last_write_time(it->path(), statError);
        entries.push_back(
            Json{{"entry_type", directory ? (link ? 1 : 0) : (link ? 5 : 4)},
                 {"modified_time", statError ? 0 : secondsOf(written)},
                 {"name", name},
                 {"size", file ? static_cast<int64_t>(fs::file_size(it->path(), statError)) : 0}});
    }
    return Json{{"id", 0}, {"path", shownPath}, {"entries", std::move(entries)}};
}

// The platform is settled first because the default home and drives depend on it. The peer ID
// passes through folderName, so an ID such as "a/b" becomes the single folder "a_b".
PeerFileSystem::PeerFileSystem(const Json& files, const std::string& platform, const std::string& peerId,
                               const fs::path& coreHome)
    : m_windows(platform == "Windows") {
    const auto textOr = [&](const char* key, std::string fallback) {
        const auto it = files.find(key);
        return it != files.end() && it->is_string() ? it->get<std::string>() : fallback;
    };
    m_root = textOr("root", (coreHome / "remote-fs" / folderName(peerId)).string());
    m_home = textOr("home", m_windows ? "C/Users/demo" : "home/demo");
    // An array replaces the default drives even when no item in it is usable. An item must be a
    // letter and a colon: "e:" is kept as "E:", while "data" is skipped. Upper case matters, as
    // resolve compares with it.
    if (const auto it = files.find("drives"); it != files.end() && it->is_array()) {
        for (const auto& drive : *it)
            if (drive.is_string() && drive.get<std::string>().size() == 2 &&
                drive.get<std::string>()[1] == ':' &&
                std::isalpha(static_cast<unsigned char>(drive.get<std::string>()[0])))
                m_drives.push_back(
                    std::string(1, static_cast<char>(std::toupper(drive.get<std::string>()[0]))) + ":");
    } else if (m_windows) {
        m_drives = {"C:", "D:"};
    }
    // A negative delay counts as none.
    if (const auto it = files.find("read_delay_ms"); it != files.end() && it->is_number_integer())
        m_readDelayMs = std::max<int64_t>(0, it->get<int64_t>());
}

// The root's existence is the only mark of seeding, so an existing folder is left as it is, even
// an empty one. To get the sample content again, the whole root must be gone.
void PeerFileSystem::ensureSeeded() {
    std::error_code error;
    if (fs::exists(m_root, error))
        return;
    fs::create_directories(m_root);
    for (const std::string& drive : m_drives)
        fs::create_directories(m_root / drive.substr(0, 1));
    // The home may not lead out of the root either.
    const auto homeParts = splitParts(m_home, false);
    // The root and the drive folders exist by now; a home with ".." ends the seeding here, without
    // sample files.
    if (std::find(homeParts.begin(), homeParts.end(), "..") != homeParts.end())
        return;
    seedHome(m_root / m_home);
    if (m_windows && m_drives.size() > 1)
        writeFile(m_root / m_drives[1].substr(0, 1) / "data.bin", 64 * 1024, 'd');
}

// Turns the home setting into the peer's own style: "home/demo" becomes "/home/demo", and
// "C/Users/demo" becomes "C:\Users\demo". The result is never empty, which listing relies on.
std::string PeerFileSystem::homePath() const {
    const auto parts = splitParts(m_home, false);
    if (!m_windows) {
        std::string path;
        for (const auto& part : parts)
            path += "/" + part;
        return path.empty() ? "/" : path;
    }
    if (parts.empty())
        return "/";
    std::string path = parts[0] + ":\\";
    // The drive part already ends in a backslash, so a separator goes in only from the third part
    // on.
    for (size_t i = 1; i < parts.size(); ++i)
        path += (i > 1 ? "\\" : "") + parts[i];
    return path;
}

// Turns a peer-side path into a real one, so "c:\Users\a.txt" becomes C/Users/a.txt below the
// root. The target need not exist, but a path of the wrong style, an unknown drive or a way out of
// the root throws.
fs::path PeerFileSystem::resolve(const std::string& path) const {
    std::vector<std::string> parts = splitParts(path, m_windows);
    // The root must have its links resolved, since staysInside compares it with a resolved path; a
    // root reached through a link would otherwise refuse everything.
    fs::path real = fs::weakly_canonical(m_root);
    const fs::path root = real;
    if (m_windows) {
        // "C:\..." or "C:/..." only; the drive must be one of the peer's.
        if (path.size() < 3 || path[1] != ':' || (path[2] != '\\' && path[2] != '/'))
            throw std::runtime_error("not a drive path: " + path);
        const std::string drive = std::string(1, static_cast<char>(std::toupper(path[0]))) + ":";
        if (std::find(m_drives.begin(), m_drives.end(), drive) == m_drives.end())
            throw std::runtime_error("no such drive: " + drive);
        real /= drive.substr(0, 1);
        // The first part is the drive, such as "C:", whose folder has just been added under its
        // bare letter.
        parts.erase(parts.begin());
    } else if (path.empty() || path[0] != '/') {
        throw std::runtime_error("not an absolute path: " + path);
    }
    for (const std::string& part : parts) {
        // Refused outright, not worked out, so even "/a/../b", which would stay inside, throws.
        if (part == "..")
            throw std::runtime_error("refused: " + path);
        if (part == "." || part.find('\0') != std::string::npos)
            continue;
        real /= part;
    }
    // The parts can still pass through a link that points elsewhere; only the resolved form shows
    // that.
    if (!staysInside(real, root))
        throw std::runtime_error("refused: " + path);
    return real;
}

// The reverse of resolve, for real paths below the root. The root itself gives "/", as its
// relative path is "." and that part is skipped.
std::string PeerFileSystem::peerPath(const fs::path& real) const {
    // This works on the text alone, so "real" must start with the root's resolved form, as the
    // paths from resolve do.
    const fs::path relative = real.lexically_relative(fs::weakly_canonical(m_root));
    std::vector<std::string> parts;
    for (const auto& part : relative)
        if (!part.empty() && part != ".")
            parts.push_back(part.string());
    if (!m_windows) {
        std::string path;
        for (const auto& part : parts)
            path += "/" + part;
        return path.empty() ? "/" : path;
    }
    std::string path = parts.empty() ? "/" : parts[0] + ":\\";
    for (size_t i = 1; i < parts.size(); ++i)
        path += (i > 1 ? "\\" : "") + parts[i];
    return path;
}

Json PeerFileSystem::listing(const std::string& path, bool showHidden) {
    ensureSeeded();
    // Calls itself once at most, because homePath gives at least "/".
    if (path.empty())
        return listing(homePath(), showHidden);
    // The list of drives comes from the settings, not from the disk, and resolve would refuse this
    // path.
    if (m_windows && (path == "/" || path == "\\")) {
        Json drives = Json::array();
        for (const std::string& drive : m_drives)
            drives.push_back(Json{{"entry_type", 3}, {"modified_time", 0}, {"name", drive}, {"size", 0}});
        return Json{{"id", 0}, {"path", path}, {"entries", std::move(drives)}};
    }
    return listFolder(resolve(path), path, showHidden, fs::weakly_canonical(m_root));
}

// Unlike listing, an empty path does not stand for the home here: resolve throws for it.
Json PeerFileSystem::emptyDirs(const std::string& path, bool showHidden) {
    ensureSeeded();
    const fs::path folder = resolve(path);
    return Json{{"path", path},
                {"empty_dirs", emptyBelow(
                                   folder, [this](const fs::path& p) { return peerPath(p); }, showHidden,
                                   fs::weakly_canonical(m_root))}};
}

fs::path PeerFileSystem::realPath(const std::string& path) {
    ensureSeeded();
    return resolve(path);
}

// A folder that exists already is a failure too: create_directories then returns false without
// setting an error, which is how the two messages are told apart.
void PeerFileSystem::createDir(const std::string& path) {
    ensureSeeded();
    const fs::path folder = resolve(path);
    std::error_code error;
    // With its parents, as a transfer's empty folders may come before the transfer's own.
    if (!fs::create_directories(folder, error) || error)
        throw std::runtime_error(error ? error.message() : "exists already: " + path);
}

// The path must be absolute so that the result does not depend on the process's working folder.
// With no "inside" folder, links are listed wherever they lead.
Json PeerFileSystem::localListing(const std::string& path, bool showHidden) {
    if (path.empty() || path[0] != '/')
        throw std::runtime_error("not an absolute path: " + path);
    return listFolder(path, path, showHidden, {});
}

Json PeerFileSystem::localEmptyDirs(const std::string& path, bool showHidden) {
    if (path.empty() || path[0] != '/')
        throw std::runtime_error("not an absolute path: " + path);
    // Local paths need no translation, so each folder is shown under its real path.
    return emptyBelow(path, [](const fs::path& p) { return p.string(); }, showHidden, {});
}

void PeerFileSystem::localCreateDir(const std::string& path) {
    if (path.empty() || path[0] != '/')
        throw std::runtime_error("not an absolute path: " + path);
    std::error_code error;
    if (!fs::create_directories(path, error) || error)
        throw std::runtime_error(error ? error.message() : "exists already: " + path);
}

} // namespace standin
