#include "support/tray_process.h"

#include "platform/service_control_store.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace vesk::test {

TrayProcess::TrayProcess(const TempWindowsRoot& root, std::string_view windows_image, bool ignore_term) {
    const std::string image = root.native(windows_image);
    const std::string mode = ignore_term ? "--tray=ignore-term" : "--tray";
    int ready[2];
    if (::pipe(ready) != 0)
        throw std::runtime_error("pipe failed");
    const std::string ready_fd = std::to_string(ready[1]);
    m_pid = ::fork();
    if (m_pid == 0) {
        ::close(ready[0]);
        ::setenv(platform::service_ready_variable, ready_fd.c_str(), 1);
        char* const argv[] = {const_cast<char*>("tavrix.exe"), const_cast<char*>(mode.c_str()), nullptr};
        ::execv(image.c_str(), argv);
        ::_exit(127);
    }
    ::close(ready[1]);
    pollfd entry{ready[0], POLLIN, 0};
    const bool reported = ::poll(&entry, 1, 30'000) == 1;
    char byte = 0;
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
