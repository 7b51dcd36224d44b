// The installed host as the service "Tavrix" names it: its version, the opened service and the
// canonical path of its executable (the service-image worker of "--prepare", "--initialize" and
// "--start-host").
#pragma once

#include "vesk_update_error.h"
#include "vesk_update_service.h"

#include <string>

namespace vesk {

struct ServiceImage {
    std::string version; // major.minor.build of the executable's fixed file version
    SharedHostService service;
    std::string canonical_executable;
};

// Words: "service-manager", "service-open", "service-config", "service-command", the service
// command rule's, "apply-installation", check_installation_parent's, "file-version",
// open_host_service's, "service-image".
Result<ServiceImage> read_service_image();

} // namespace vesk
