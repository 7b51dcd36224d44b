// The file system of a simulated peer over a real folder, and this computer's for the local side.
//
// A peer's "files" settings (in its "remote_peers" entry):
//   "root": text           the folder, default <core home>/remote-fs/<peer id>; seeded when missing
//   "home": text           the home below the root, "/"-separated (Linux default "home/demo",
//                          Windows default "C/Users/demo", its first part a drive folder)
//   "drives": [text]       a Windows peer's drives, default "C:", "D:"; each the sub-folder of its letter
//   "read_delay_ms": number the delay of a remote read's answer
// Paths from the peer side never leave the root: "..", absolute escapes and links leading out are
// refused before anything is opened.
#pragma once

#include "wire_value.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace standin {

class PeerFileSystem {
public:
    PeerFileSystem(const Json& files, const std::string& platform, const std::string& peerId,
                   const std::filesystem::path& coreHome);

    bool windows() const { return m_windows; }
    int64_t readDelayMs() const { return m_readDelayMs; }
    // The peer-side path of the home.
    std::string homePath() const;

    // Listings as JSON objects under the path as asked; "" lists the home under its own path, and a
    // Windows "/" lists the drives. Throws std::runtime_error for a refused or missing folder.
    Json listing(const std::string& path, bool showHidden);
    Json emptyDirs(const std::string& path, bool showHidden);
    void createDir(const std::string& path);
    // The real form of a peer-side path, seeded first; throws std::runtime_error when refused.
    std::filesystem::path realPath(const std::string& path);
    // The peer-side form of a real path below the root.
    std::string shownPath(const std::filesystem::path& real) const { return peerPath(real); }
    std::filesystem::path root() const { return std::filesystem::weakly_canonical(m_root); }

    // This computer's side: paths as given.
    static Json localListing(const std::string& path, bool showHidden);
    static Json localEmptyDirs(const std::string& path, bool showHidden);
    static void localCreateDir(const std::string& path);

private:
    void ensureSeeded();
    std::filesystem::path resolve(const std::string& path) const;
    std::string peerPath(const std::filesystem::path& real) const;

    std::filesystem::path m_root;
    std::string m_home;
    std::vector<std::string> m_drives;
    int64_t m_readDelayMs = 0;
    bool m_windows = true;
};

// Listing rows of one real folder; `inside` refuses links whose target lies outside it (empty: none).
Json listFolder(const std::filesystem::path& folder, const std::string& shownPath, bool showHidden,
                const std::filesystem::path& inside);

} // namespace standin
