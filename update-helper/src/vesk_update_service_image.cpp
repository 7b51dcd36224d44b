/*
 * Finds the installed host through the service's configured command line, checks that its
 * directory bears the service's name, and returns version, opened service and canonical path. The
 * service is opened twice: a query-only pass learns the executable, and open_host_service then
 * gets that path as the expected one, so a path changed in between is refused.
 */
#include "vesk_update_service_image.h"

#include "vesk_update_build_values.h"
#include "vesk_update_file_version.h"
#include "vesk_update_paths.h"
#include "vesk_update_rules.h"
#include "vesk_update_workspace.h"

namespace vesk {
namespace {

// What the manager holds for the service, read with the query right only.
Result<std::string> configured_executable(std::string_view service_name) {
    auto manager = platform::ServiceManagerHandle::connect(platform::sc_manager_connect);
    if (!manager)
        return ErrorWord("service-manager");
    auto query = manager->open_service(service_name, platform::service_query_config);
    if (!query)
        return ErrorWord("service-open");
    const auto config = query->query_config();
    if (!config)
        return ErrorWord("service-config");
    return check_service_command(config->binary_path);
}

} // namespace

Result<ServiceImage> read_service_image() {
    const std::string_view service_name = host_service_name();
    const auto executable = configured_executable(service_name);
    if (!executable)
        return executable.error();

    // The installation directory is the executable's parent and is named like the service.
    const auto separator = executable->rfind('\\');
    // A path such as C:\host.exe has its separator at index 2 and is refused; C:\Tavrix\host.exe
    // has it at 9, which leaves C:\Tavrix, with Tavrix as its last part.
    if (separator == std::string::npos || separator <= 2)
        return ErrorWord("apply-installation");
    const std::string directory = executable->substr(0, separator);
    const std::string_view last = std::string_view(directory).substr(directory.rfind('\\') + 1);
    if (!equals_ignoring_ascii_case(last, service_name))
        return ErrorWord("apply-installation");
    // Kept in a local so that whatever the result owns is released only on return, after the
    // version is read and the service opened.
    const auto held = check_installation_parent(directory);
    if (!held)
        return held.error();

    const auto version = read_file_version(*executable);
    if (!version)
        return version.error();
    auto service = open_host_service(service_name, *executable);
    if (!service)
        return service.error();
    auto canonical = resolve_canonical(*executable, "service-image");
    if (!canonical)
        return canonical.error();
    return ServiceImage{std::to_string(version->major) + "." + std::to_string(version->minor) + "." +
                            std::to_string(version->build),
                        std::move(*service), std::move(*canonical)};
}

} // namespace vesk
