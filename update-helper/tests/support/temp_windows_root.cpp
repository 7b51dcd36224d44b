/*
 * Builds a temporary directory that stands in for the Windows drives, points the root variable at
 * it, and undoes both in the destructor. The variable belongs to the whole process, so a second
 * object alive at the same time would overwrite the first one's value, and whichever ends first
 * would unset it for both.
 */
#include "support/temp_windows_root.h"

#include "platform/drives.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace vesk::test {

TempWindowsRoot::TempWindowsRoot() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vesk-root-XXXXXX").string();
    // mkdtemp replaces the X's in place, so the pattern holds the real name afterwards.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_root = pattern;
    ::chmod(m_root.c_str(), 0755);
    ::setenv(platform::windows_root_variable, m_root.c_str(), 1);
    std::filesystem::create_directory(m_root + "/C");
    ::chmod((m_root + "/C").c_str(), 0755);
}

TempWindowsRoot::~TempWindowsRoot() {
    ::unsetenv(platform::windows_root_variable);
    const char* keep = std::getenv(keep_test_roots_variable);
    if (keep && std::string_view(keep) == "1" && ::testing::Test::HasFailure()) {
        std::fprintf(stderr, "kept the failing test's root %s\n", m_root.c_str());
        return;
    }
    // A process of the test that is still ending may add an entry while the tree goes: try again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // With an error code the calls do not throw, which a destructor must not do. The retries
        // last about two seconds at most (100 times 20 ms).
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
        if (!std::filesystem::exists(m_root, ignored))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string TempWindowsRoot::native(std::string_view windows_path) const {
    auto native = platform::native_path(windows_path);
    if (!native)
        throw std::runtime_error("not a drive path: " + std::string(windows_path));
    return *native;
}

void TempWindowsRoot::make_directories(std::string_view windows_path, unsigned mode) const {
    const std::filesystem::path path = native(windows_path);
    std::filesystem::create_directories(path);
    // Goes from the new directory upwards and stops at the drive folder: root plus "/C" is exactly
    // two characters longer than the root. Parents that already existed get the mode too.
    for (auto at = path; at.string().size() > m_root.size() + 2; at = at.parent_path()) {
        ::chmod(at.c_str(), mode);
    }
}

void TempWindowsRoot::write_file(std::string_view windows_path, std::string_view bytes) const {
    std::ofstream out(native(windows_path), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace vesk::test
