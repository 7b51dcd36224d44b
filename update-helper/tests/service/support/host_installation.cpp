/*
 * Sets up an installed host for a test: a patched copy of the host image on disk and a service
 * record named "Tavrix" that points to it. The constructor writes the files first and registers
 * the service last; later calls find the service again by name. Failed setup and handles that
 * cannot be opened throw, while failed changes, starts and stops are recorded as test failures.
 */
#include "support/host_installation.h"

#include "platform/file_version_resource.h"
#include "platform/service_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vesk::test {
namespace {

// A file that cannot be opened gives an empty string, which install_host_image then reports as an
// image without a version block.
std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Takes the number before the first dot and moves `text` past it: "1.5.6" gives 1 and leaves
// "5.6", and the final "6" leaves an empty view. On an empty view stoul throws, so a version needs
// at least three parts.
std::uint16_t version_part(std::string_view& text) {
    const auto dot = text.find('.');
    const std::string part(text.substr(0, dot));
    text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    return static_cast<std::uint16_t>(std::stoul(part));
}

} // namespace

void install_host_image(const TempWindowsRoot& root, std::string_view windows_path,
                        std::string_view version) {
    std::string image = read_all(VESKARA_TEST_HOST_IMAGE);
    std::string_view rest = version;
    const auto major = version_part(rest);
    const auto minor = version_part(rest);
    const auto build = version_part(rest);
    const auto built = platform::version_resource(1, 5, 6, 0);
    const auto wanted = platform::version_resource(major, minor, build, 0);
    // Compares as unsigned char, because a signed char of 0x80 or above would never equal the same
    // byte in `built`.
    const auto at = std::search(image.begin(), image.end(), built.begin(), built.end(),
                                [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; });
    if (at == image.end())
        throw std::runtime_error("the host image carries no 1.5.6 version block");
    // Overwrites in place and shifts nothing, so the rest of the image keeps its offsets.
    std::copy(wanted.begin(), wanted.end(), at);
    const std::string native = root.native(windows_path);
    std::filesystem::create_directories(std::filesystem::path(native).parent_path());
    {
        std::ofstream out(native, std::ios::binary | std::ios::trunc);
        out.write(image.data(), static_cast<std::streamsize>(image.size()));
    }
    // A stream creates the file without execute permission, which the service needs to start it.
    // The block above has closed the file by now.
    std::filesystem::permissions(native, std::filesystem::perms(0755));
}

HostInstallation::HostInstallation(const TempWindowsRoot& root, std::string_view version,
                                   std::string_view directory)
    : m_root(root), m_directory(directory), m_executable(std::string(directory) + R"(\tavrix.exe)") {
    if (m_directory.size() > 2)
        root.make_directories(m_directory); // "C:" is the drive itself
    install_host_image(root, m_executable, version);
    root.write_file(m_directory + R"(\libtavrix.dll)", "core library");
    // The quotes keep a path with spaces, such as the default under "Program Files", apart from
    // the --service argument.
    m_config.binary_path = "\"" + m_executable + "\" --service";
    m_config.account_name = "LocalSystem";
    m_config.display_name = "Tavrix Service";
    if (!platform::create_service_store() || !platform::install_service("Tavrix", m_config)) {
        throw std::runtime_error("cannot register the stand-in service");
    }
}

HostInstallation::~HostInstallation() {
    platform::stop_all_services();
}

// Changes two variables in the current switches and writes the whole set back, so other switches
// set earlier are kept.
void HostInstallation::set_health_modes(std::string_view modes, unsigned delay_ms) {
    auto current = switches();
    current.environment["VESKARA_HOST_HEALTH"] = std::string(modes);
    current.environment["VESKARA_HOST_HEALTH_DELAY_MS"] = std::to_string(delay_ms);
    set_switches(current);
}

void HostInstallation::set_switches(const platform::ServiceSwitches& switches) {
    ASSERT_TRUE(platform::set_service_switches("Tavrix", switches));
}

platform::ServiceSwitches HostInstallation::switches() const {
    const auto record = platform::service_record("Tavrix");
    return record ? record->switches : platform::ServiceSwitches{};
}

// Changes the registered service only; config() goes on returning what the constructor registered.
void HostInstallation::set_config(const platform::ServiceConfig& config) {
    ASSERT_TRUE(platform::set_service_config("Tavrix", config));
}

void HostInstallation::start_service() {
    ASSERT_TRUE(open_service(platform::service_start).start());
}

void HostInstallation::stop_service() {
    ASSERT_TRUE(open_service(platform::service_stop).stop());
}

// Throws where the void methods use ASSERT_TRUE, since that macro cannot be used in a function
// that returns a value.
platform::ServiceHandle HostInstallation::open_service(std::uint32_t access) const {
    auto manager = platform::ServiceManagerHandle::connect(platform::sc_manager_connect);
    if (!manager)
        throw std::runtime_error("no stand-in service manager");
    auto service = manager->open_service("Tavrix", access);
    if (!service)
        throw std::runtime_error("the service is not registered");
    return std::move(*service);
}

// Gives 0 when the service is not registered.
std::uint32_t HostInstallation::service_pid() const {
    const auto record = platform::service_record("Tavrix");
    return record ? record->pid : 0;
}

} // namespace vesk::test
