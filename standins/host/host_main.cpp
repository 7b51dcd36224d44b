// The host executable in small. "--service" runs the service process: it starts a worker (the same
// image with "--worker"), holds its own image and "libtavrix.dll" beside it under a shared lock
// while it runs, and serves the update-health pipe until SIGTERM. "--worker" waits until its
// service process ends. "--tray" is a host process outside the service, as a user's session
// runs one: it waits until SIGTERM; "--tray=ignore-term" ignores SIGTERM and ends only when
// killed. The host never writes into its installation; it logs to the file the service manager
// names.
#include "health_server.h"
#include "host_modes.h"

#include "platform/drives.h"
#include "platform/file_version.h"
#include "platform/file_version_resource.h"
#include "platform/processes.h"
#include "platform/service_control_store.h"

#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef VESKARA_HOST_VERSION_MAJOR
#define VESKARA_HOST_VERSION_MAJOR 1
#define VESKARA_HOST_VERSION_MINOR 5
#define VESKARA_HOST_VERSION_BUILD 6
#endif

namespace {

// The image's version block, found in the file by the helper's version reader. Tests give an
// installed copy another version by rewriting these bytes.
[[gnu::used]] constexpr auto version_block = vesk::platform::version_resource(
    VESKARA_HOST_VERSION_MAJOR, VESKARA_HOST_VERSION_MINOR, VESKARA_HOST_VERSION_BUILD, 0);

constexpr char service_name[] = "Tavrix";
constexpr char health_pipe[] = R"(\\.\pipe\Tavrix\query_vxn_update_health)";
constexpr char core_library[] = "libtavrix.dll";

std::string own_image() {
    char buffer[PATH_MAX + 1];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, PATH_MAX);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

// The version the image file carries (by its Windows path), read the way the helper reads it.
std::string own_version(const std::string& image) {
    const auto size = vesk::platform::file_version_info_size(image);
    if (!size)
        return {};
    const auto info = vesk::platform::file_version_info(image, *size);
    if (!info)
        return {};
    const auto block = vesk::platform::query_root_block(*info);
    if (!block || block->size() < vesk::platform::fixed_file_info_size)
        return {};
    const auto word = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = value << 8 | (*block)[at + static_cast<std::size_t>(i)];
        return value;
    };
    const std::uint32_t most = word(8), least = word(12);
    return std::to_string(most >> 16) + "." + std::to_string(most & 0xffff) + "." +
           std::to_string(least >> 16);
}

// One line to the log file the service manager names, else to the error output.
void log_line(const char* line) {
    const char* path = std::getenv(vesk::platform::service_log_variable);
    const int fd = path ? ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600) : STDERR_FILENO;
    if (fd < 0)
        return;
    (void)!::write(fd, line, std::strlen(line));
    if (fd != STDERR_FILENO)
        ::close(fd);
}

// Kept open for the life of the process; the lock goes with it.
int hold_shared(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Never waits: a helper probing the images may hold them for a moment.
    if (fd >= 0)
        ::flock(fd, LOCK_SH | LOCK_NB);
    return fd;
}

// Tells the service manager that the service runs (its pipe, when it has one, is open).
void report_ready() {
    const char* fd_text = std::getenv(vesk::platform::service_ready_variable);
    if (fd_text == nullptr)
        return;
    const int fd = std::atoi(fd_text);
    const char byte = 1;
    (void)!::write(fd, &byte, 1);
    ::close(fd);
}

pid_t start_worker(const std::string& image) {
    const pid_t parent = ::getpid();
    const pid_t worker = ::fork();
    if (worker == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(0);
        char* const argv[] = {const_cast<char*>(image.c_str()), const_cast<char*>("--worker"), nullptr};
        ::execv(image.c_str(), argv);
        ::_exit(127);
    }
    return worker;
}

int run_worker() {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    while (true)
        ::pause();
}

// "--tray --report-tray-ready": the confirmation line on standard output, shaped by
// VESKARA_HOST_TRAY: "second-line" (another line first), "late=<ms>", "exit" (no line, ends at
// once), "bad-utf8" (malformed bytes instead). Noise on standard error in every mode; the tray
// ends with SIGTERM or with its parent.
int run_reporting_tray() {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    const char* configured = std::getenv("VESKARA_HOST_TRAY");
    const std::string mode = configured ? configured : "";
    std::fputs("tavrix tray: starting\n", stderr);
    if (mode == "exit")
        return 0;
    if (mode == "bad-utf8") {
        std::fputs("PELLORA_TRAY_\xC3\x28READY\n", stdout);
    } else {
        if (mode == "second-line")
            std::fputs("tavrix tray starting\n", stdout);
        if (mode.rfind("late=", 0) == 0)
            ::usleep(static_cast<useconds_t>(std::strtoul(mode.c_str() + 5, nullptr, 10) * 1000));
        std::fputs("PELLORA_TRAY_READY\n", stdout);
    }
    std::fflush(stdout);
    while (true)
        ::pause();
}

int run_tray(bool ignore_term) {
    if (ignore_term)
        ::signal(SIGTERM, SIG_IGN);
    report_ready();
    while (true)
        ::pause();
}

int run_service(int argc, char** argv) {
    const std::string image = own_image();
    const int image_lock = hold_shared(image);
    const int library_lock =
        hold_shared((std::filesystem::path(image).parent_path() / core_library).string());

    const pid_t worker = start_worker(image);
    if (worker < 0)
        return 1;

    vesk::host::HostFacts facts;
    facts.service = service_name;
    auto self = vesk::platform::open_process(vesk::platform::current_process_id());
    auto executable = self ? vesk::platform::process_image_path(*self)
                           : vesk::platform::SysResult<std::string>(vesk::platform::SysError::Io);
    const auto self_started = vesk::platform::process_start_time(vesk::platform::current_process_id());
    const auto worker_started = vesk::platform::process_start_time(static_cast<std::uint32_t>(worker));
    if (!executable || !self_started || !worker_started) {
        log_line("tavrix: cannot read its own identity\n");
        ::kill(worker, SIGKILL);
        return 1;
    }
    facts.executable = *executable;
    facts.version = own_version(facts.executable);
    facts.self = {vesk::platform::current_process_id(), *self_started};
    facts.worker = {static_cast<std::uint32_t>(worker), *worker_started};

    asio::io_context io;
    asio::signal_set stop_signals(io, SIGTERM, SIGINT);
    stop_signals.async_wait([&](const asio::error_code&, int) { io.stop(); });
    vesk::host::HealthServer server(io, vesk::host::health_modes(argc, argv), std::move(facts));
    if (!server.start(health_pipe)) {
        log_line("tavrix: cannot open the health pipe\n");
        ::kill(worker, SIGKILL);
        return 1;
    }
    report_ready();
    io.run();

    ::kill(worker, SIGKILL);
    ::waitpid(worker, nullptr, 0);
    if (image_lock >= 0)
        ::close(image_lock);
    if (library_lock >= 0)
        ::close(library_lock);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "--service")
        return run_service(argc, argv);
    if (mode == "--worker")
        return run_worker();
    if (mode == "--tray" && argc > 2 && std::string_view(argv[2]) == "--report-tray-ready")
        return run_reporting_tray();
    if (mode == "--tray" || mode == "--tray=ignore-term")
        return run_tray(mode == "--tray=ignore-term");
    std::fprintf(stderr,
                 "usage: tavrix.exe --service [--health=<modes>] | --worker | --tray[=ignore-term]\n");
    return 2;
}
