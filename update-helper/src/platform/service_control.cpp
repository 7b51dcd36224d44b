#include "platform/service_control.h"

#include "platform/service_control_store.h"

#include <sys/stat.h>

namespace vesk::platform {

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
  if (!valid() || (m_access & service_query_config) == 0) return std::nullopt;
  auto record = read_service_record(m_store, m_name);
  if (!record) return std::nullopt;
  return record->config;
}

std::optional<ServiceStatus> ServiceHandle::query_status() const {
  if (!valid() || (m_access & service_query_status) == 0) return std::nullopt;
  std::optional<ServiceStatus> status;
  update_service_record(m_store, m_name, [&](ServiceRecord& record) {
    status = current_service_status(record);
    return true;
  });
  return status;
}

bool ServiceHandle::start() const {
  if (!valid() || (m_access & service_start) == 0) return false;
  return update_service_record(m_store, m_name, request_service_start);
}

bool ServiceHandle::stop() const {
  if (!valid() || (m_access & service_stop) == 0) return false;
  return update_service_record(m_store, m_name, request_service_stop);
}

bool ServiceHandle::change_start_type(ServiceStartType start_type) const {
  if (!valid() || (m_access & service_change_config) == 0) return false;
  return update_service_record(m_store, m_name, [&](ServiceRecord& record) {
    return request_service_start_type(record, static_cast<std::uint32_t>(start_type));
  });
}

bool ServiceHandle::close() {
  if (!valid()) return true;
  const auto record = read_service_record(m_store, m_name);
  m_store.clear();
  m_access = 0;
  return !(record && record->switches.close_fails);
}

std::optional<ServiceManagerHandle> ServiceManagerHandle::connect(std::uint32_t access) {
  if ((access & sc_manager_connect) == 0) return std::nullopt;
  const auto store = service_store_folder();
  struct stat info{};
  if (!store || ::stat(store->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  return ServiceManagerHandle(*store);
}

std::optional<ServiceHandle> ServiceManagerHandle::open_service(std::string_view name, std::uint32_t access) const {
  if (!read_service_record(m_store, name)) return std::nullopt;
  return ServiceHandle(m_store, std::string(name), access);
}

}  // namespace vesk::platform
