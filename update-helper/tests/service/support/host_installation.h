// An installed host for one test: the host stand-in copied to "<dir>\tavrix.exe" with the
// version block set, "libtavrix.dll" beside it, and the service "Tavrix" registered with the
// stand-in service manager. Every service process is ended when it is released.
#pragma once

#include "platform/service_control.h"
#include "platform/service_control_store.h"
#include "support/temp_windows_root.h"

#include <string>
#include <string_view>

namespace vesk::test {

inline constexpr char default_install_dir[] = R"(C:\Program Files\Tavrix)";

// Copies the built host stand-in to windows_path with its version block rewritten.
void install_host_image(const TempWindowsRoot& root, std::string_view windows_path, std::string_view version);

class HostInstallation {
public:
    explicit HostInstallation(const TempWindowsRoot& root, std::string_view version = "1.5.6",
                              std::string_view directory = default_install_dir);
    ~HostInstallation();
    HostInstallation(const HostInstallation&) = delete;
    HostInstallation& operator=(const HostInstallation&) = delete;

    const std::string& directory() const { return m_directory; }
    // "<dir>\tavrix.exe" as written in the service's command line.
    const std::string& executable() const { return m_executable; }
    // The configuration it was registered with (on-demand start, LocalSystem, own process).
    const platform::ServiceConfig& config() const { return m_config; }

    // Host health modes for the next start (see standins/host/host_modes.h).
    void set_health_modes(std::string_view modes, unsigned delay_ms = 3000);
    void set_switches(const platform::ServiceSwitches& switches);
    platform::ServiceSwitches switches() const;
    void set_config(const platform::ServiceConfig& config);

    // Starts and stops through the stand-in manager, waiting like the helper would not.
    void start_service();
    void stop_service();
    std::uint32_t service_pid() const;

private:
    platform::ServiceHandle open_service(std::uint32_t access) const;

    const TempWindowsRoot& m_root; // not owned
    std::string m_directory;
    std::string m_executable;
    platform::ServiceConfig m_config;
};

} // namespace vesk::test
