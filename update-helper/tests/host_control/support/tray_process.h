// A host process outside the service, started from a host image the way a user's session starts
// one ("tavrix.exe --tray"), ending on SIGTERM, ignoring it, or holding it blocked so that a test
// can see at once whether it was asked to end. Killed and reaped when released.
#pragma once

#include "support/temp_windows_root.h"

#include <sys/types.h>

#include <cstdint>
#include <string_view>

namespace vesk::test {

enum class TermSignal { Ends, Ignored, Held };

class TrayProcess {
public:
    // Returns once the process runs the image.
    TrayProcess(const TempWindowsRoot& root, std::string_view windows_image,
                TermSignal term = TermSignal::Ends);
    ~TrayProcess();
    TrayProcess(const TrayProcess&) = delete;
    TrayProcess& operator=(const TrayProcess&) = delete;

    std::uint32_t pid() const { return static_cast<std::uint32_t>(m_pid); }
    // Whether it still runs (it is reaped once it has ended).
    bool running();
    // Whether a SIGTERM waits for it (TermSignal::Held): a signal sent is pending at once.
    bool term_pending() const;

private:
    pid_t m_pid = -1;
    bool m_reaped = false;
};

} // namespace vesk::test
