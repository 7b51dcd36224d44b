// A fresh Windows root for one test: a unique temporary folder named by VESKARA_WINDOWS_ROOT,
// with the drive folder "C" in it. Removed, with everything below it, when the fixture ends, also
// when the test failed; with VESKARA_KEEP_TEST_ROOTS=1 a failed test's root is kept and named.
#pragma once

#include <string>
#include <string_view>

namespace vesk::test {

inline constexpr char keep_test_roots_variable[] = "VESKARA_KEEP_TEST_ROOTS";

class TempWindowsRoot {
public:
    TempWindowsRoot();
    ~TempWindowsRoot();
    TempWindowsRoot(const TempWindowsRoot&) = delete;
    TempWindowsRoot& operator=(const TempWindowsRoot&) = delete;

    const std::string& root() const { return m_root; }

    // The path on this machine of a Windows path on one of the root's drives ("C:\a" → root/C/a).
    std::string native(std::string_view windows_path) const;

    // Creates the directory (and its parents) with the given mode; the owner is the test's user.
    void make_directories(std::string_view windows_path, unsigned mode = 0755) const;

    // Writes a file with the given bytes, creating nothing above it.
    void write_file(std::string_view windows_path, std::string_view bytes) const;

private:
    std::string m_root;
};

} // namespace vesk::test
