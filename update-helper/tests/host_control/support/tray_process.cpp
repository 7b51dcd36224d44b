/*
 * Starts a host image as a child process and tells a test whether it still runs or has a SIGTERM
 * waiting. The constructor returns only after the child has written a byte to a pipe. running()
 * and the destructor share m_reaped, so the child is waited for once and its pid is not signalled
 * after that.
 */
#include "support/tray_process.h"

#include "platform/service_control_store.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <string>

namespace vesk::test {

TrayProcess::TrayProcess(const TempWindowsRoot& root, std::string_view windows_image, TermSignal term) {
    const std::string image = root.native(windows_image);
    const std::string mode = term == TermSignal::Ignored ? "--tray=ignore-term" : "--tray";
    int ready[2];
    if (::pipe(ready) != 0)
        throw std::runtime_error("pipe failed");
    const std::string ready_fd = std::to_string(ready[1]);
    m_pid = ::fork();
    // The pipe's write end stays open across the exec, and the variable tells the image its
    // number.
    if (m_pid == 0) {
        ::close(ready[0]);
        ::setenv(platform::service_ready_variable, ready_fd.c_str(), 1);
        if (term == TermSignal::Held) {
            // The mask survives the exec: a SIGTERM stays pending instead of ending it.
            sigset_t blocked;
            sigemptyset(&blocked);
            sigaddset(&blocked, SIGTERM);
            ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
        }
        char* const argv[] = {const_cast<char*>("tavrix.exe"), const_cast<char*>(mode.c_str()), nullptr};
        ::execv(image.c_str(), argv);
        ::_exit(127);
    }
    ::close(ready[1]);
    pollfd entry{ready[0], POLLIN, 0};
    const bool reported = ::poll(&entry, 1, 30'000) == 1;
    char byte = 0;
    // A child that fails to start closes the pipe, so poll returns but read gives 0 bytes.
    const bool ok = reported && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (!ok)
        throw std::runtime_error("the tray process did not start");
}

TrayProcess::~TrayProcess() {
    if (m_pid > 0 && !m_reaped) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

bool TrayProcess::term_pending() const {
    std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // The mask is hexadecimal, with signal n at bit n-1: SIGTERM is 15, so 4000 shifted right
        // by 14 gives 1.
        if (line.starts_with("ShdPnd:"))
            return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1) & 1) != 0;
    }
    return false;
}

bool TrayProcess::running() {
    if (m_reaped)
        return false;
    if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
        m_reaped = true;
        return false;
    }
    return true;
}

} // namespace vesk::test
