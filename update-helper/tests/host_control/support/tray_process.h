// A host process outside the service, started from a host image the way a user's session starts
// one ("tavrix.exe --tray"), optionally ignoring SIGTERM. Killed and reaped when released.
#pragma once

#include "support/temp_windows_root.h"

#include <sys/types.h>

#include <cstdint>
#include <string_view>

namespace vesk::test {

class TrayProcess {
public:
    // Returns once the process runs the image.
    TrayProcess(const TempWindowsRoot& root, std::string_view windows_image, bool ignore_term = false);
    ~TrayProcess();
    TrayProcess(const TrayProcess&) = delete;
    TrayProcess& operator=(const TrayProcess&) = delete;

    std::uint32_t pid() const { return static_cast<std::uint32_t>(m_pid); }
    // Whether it still runs (it is reaped once it has ended).
    bool running();

private:
    pid_t m_pid = -1;
    bool m_reaped = false;
};

} // namespace vesk::test
