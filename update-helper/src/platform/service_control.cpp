/*
 * Gives service and manager handles their behaviour on top of the record store. A call on a
 * service checks that the handle is open and carries the matching right, then reads or changes the
 * record under the store's lock; the rules about states live in the request and status functions
 * that work on the record. The path runs from connect through open_service to the calls on the
 * handle, and an empty store path marks a handle as closed.
 */
#include "platform/service_control.h"

#include "platform/service_control_store.h"

#include <sys/stat.h>

#ifdef VESKARA_TEST_HOOKS
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#endif

namespace vesk::platform {

// Closes the service held so far, then takes over the other. The other's store path is cleared by
// hand, since a moved-from string need not be empty and valid() goes by it. The move constructor
// runs through here too, with nothing open to close.
ServiceHandle& ServiceHandle::operator=(ServiceHandle&& other) noexcept {
    if (this != &other) {
        (void)close();
        m_store = std::move(other.m_store);
        m_name = std::move(other.m_name);
        m_access = other.m_access;
        other.m_store.clear();
        other.m_access = 0;
    }
    return *this;
}

std::optional<ServiceConfig> ServiceHandle::query_config() const {
    if (!valid() || (m_access & service_query_config) == 0)
        return std::nullopt;
    auto record = read_service_record(m_store, m_name);
    if (!record)
        return std::nullopt;
    return record->config;
}

#ifdef VESKARA_TEST_HOOKS
namespace {

// Test switch for a status query that is still under way: while "<store>/hold-after-one" exists,
// the next query lets itself through and turns it into "hold"; every query after that marks
// "held" while it waits for "hold" to go (at most a minute, so a forgotten switch cannot hang).
void hold_status_query(const std::string& store) {
    namespace fs = std::filesystem;
    std::error_code ignored;
    if (fs::exists(store + "/hold-after-one", ignored)) {
        fs::rename(store + "/hold-after-one", store + "/hold", ignored);
        return;
    }
    if (!fs::exists(store + "/hold", ignored))
        return;
    std::ofstream(store + "/held").put('1');
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (fs::exists(store + "/hold", ignored) && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    fs::remove(store + "/held", ignored);
}

} // namespace
#endif

std::optional<ServiceStatus> ServiceHandle::query_status() const {
    if (!valid() || (m_access & service_query_status) == 0)
        return std::nullopt;
#ifdef VESKARA_TEST_HOOKS
    // Runs before the store lock is taken, so a held query does not block other callers of the
    // store.
    hold_status_query(m_store);
#endif
    std::optional<ServiceStatus> status;
    // Goes through an update because computing the status can itself change the record: it may end
    // or restart the process. The status stays empty when no record can be read; the update's own
    // result is not used.
    update_service_record(m_store, m_name, [&](ServiceRecord& record) {
        status = current_service_status(record);
        return true;
    });
    return status;
}

bool ServiceHandle::start() const {
    if (!valid() || (m_access & service_start) == 0)
        return false;
    return update_service_record(m_store, m_name, request_service_start);
}

bool ServiceHandle::stop() const {
    if (!valid() || (m_access & service_stop) == 0)
        return false;
    return update_service_record(m_store, m_name, request_service_stop);
}

bool ServiceHandle::change_start_type(ServiceStartType start_type) const {
    if (!valid() || (m_access & service_change_config) == 0)
        return false;
    return update_service_record(m_store, m_name, [&](ServiceRecord& record) {
        return request_service_start_type(record, static_cast<std::uint32_t>(start_type));
    });
}

bool ServiceHandle::close() {
    if (!valid())
        return true;
    // Read before the path is cleared, as the switch is found through it. A missing record does
    // not count as a failed close.
    const auto record = read_service_record(m_store, m_name);
    m_store.clear();
    m_access = 0;
    return !(record && record->switches.close_fails);
}

std::optional<ServiceManagerHandle> ServiceManagerHandle::connect(std::uint32_t access) {
    if ((access & sc_manager_connect) == 0)
        return std::nullopt;
    const auto store = service_store_folder();
    struct stat info {};
    if (!store || ::stat(store->c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return ServiceManagerHandle(*store);
}

std::optional<ServiceHandle> ServiceManagerHandle::open_service(std::string_view name,
                                                                std::uint32_t access) const {
    if (!read_service_record(m_store, name))
        return std::nullopt;
    // The rights are stored as asked for and tested at the later calls, not here.
    return ServiceHandle(m_store, std::string(name), access);
}

} // namespace vesk::platform
