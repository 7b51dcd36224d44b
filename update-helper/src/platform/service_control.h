// The service control manager: connecting to it, opening a service, reading its configuration and
// status, starting, stopping and changing its start type.
//
// On this machine the manager is a registry of stand-in services under the Windows root (see
// service_control_store.h). A handle carries the access rights it was opened with, and a call
// outside them fails, as on Windows. Every call can be made from several processes at once; the
// store serialises them under one lock. Failures carry no detail: the logic above chooses its word.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::platform {

// Access rights, with their Windows values.
inline constexpr std::uint32_t sc_manager_connect = 0x0001;
inline constexpr std::uint32_t service_query_config = 0x0001;
inline constexpr std::uint32_t service_change_config = 0x0002;
inline constexpr std::uint32_t service_query_status = 0x0004;
inline constexpr std::uint32_t service_start = 0x0010;
inline constexpr std::uint32_t service_stop = 0x0020;

inline constexpr std::uint32_t service_win32_own_process = 0x10;

enum class ServiceStartType : std::uint32_t {
    Boot = 0,
    System = 1,
    Automatic = 2,
    OnDemand = 3,
    Disabled = 4
};

enum class ServiceState : std::uint32_t {
    Stopped = 1,
    StartPending = 2,
    StopPending = 3,
    Running = 4,
    ContinuePending = 5,
    PausePending = 6,
    Paused = 7,
};

// The nine fields the manager reports for a service's configuration.
struct ServiceConfig {
    std::uint32_t service_type = service_win32_own_process;
    std::uint32_t start_type = static_cast<std::uint32_t>(ServiceStartType::OnDemand);
    std::uint32_t error_control = 1;
    std::string binary_path;
    std::optional<std::string> load_order_group;
    std::uint32_t tag_id = 0;
    std::vector<std::string> dependencies;
    std::optional<std::string> account_name;
    std::string display_name;

    friend bool operator==(const ServiceConfig&, const ServiceConfig&) = default;
};

// The extended status: current state and the process id (0 while no process runs).
struct ServiceStatus {
    std::uint32_t current_state = static_cast<std::uint32_t>(ServiceState::Stopped);
    std::uint32_t process_id = 0;
};

// One open service handle. Owned; moved, never copied; closed when released.
class ServiceHandle {
public:
    ServiceHandle() = default;
    ServiceHandle(std::string store, std::string name, std::uint32_t access)
        : m_store(std::move(store)), m_name(std::move(name)), m_access(access) {}
    ServiceHandle(ServiceHandle&& other) noexcept { *this = std::move(other); }
    ServiceHandle& operator=(ServiceHandle&& other) noexcept;
    ServiceHandle(const ServiceHandle&) = delete;
    ServiceHandle& operator=(const ServiceHandle&) = delete;
    ~ServiceHandle() { (void)close(); }

    bool valid() const { return !m_store.empty(); }
    std::uint32_t access() const { return m_access; }

    // QueryServiceConfigW: needs query-config.
    std::optional<ServiceConfig> query_config() const;
    // QueryServiceStatusEx with the process information: needs query-status.
    std::optional<ServiceStatus> query_status() const;
    // StartServiceW with no arguments: needs start; fails unless the service is stopped.
    bool start() const;
    // ControlService(SERVICE_CONTROL_STOP): needs stop; fails unless the service is running.
    bool stop() const;
    // ChangeServiceConfigW changing only the start type: needs change-config.
    bool change_start_type(ServiceStartType start_type) const;
    // CloseServiceHandle; false when closing failed. The handle is invalid afterwards either way.
    bool close();

private:
    std::string m_store; // the stand-in registry folder; empty when not open
    std::string m_name;
    std::uint32_t m_access = 0;
};

// A connection to the manager (OpenSCManagerW on the local machine).
class ServiceManagerHandle {
public:
    // Fails when the manager's registry does not exist.
    static std::optional<ServiceManagerHandle> connect(std::uint32_t access);

    // OpenServiceW: fails for a service that is not installed or an empty name.
    std::optional<ServiceHandle> open_service(std::string_view name, std::uint32_t access) const;

    // CloseServiceHandle on the connection; the stand-in's never fails.
    bool close() {
        m_store.clear();
        return true;
    }

private:
    explicit ServiceManagerHandle(std::string store) : m_store(std::move(store)) {}
    std::string m_store;
};

} // namespace vesk::platform
