// A service's process inherits none of the streams of whoever started it, as on Windows: a caller
// that reads its own output through a pipe sees the end of it when the caller ends.
#include "platform/service_control.h"
#include "platform/service_control_store.h"
#include "support/host_installation.h"
#include "support/temp_windows_root.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vesk {
namespace {

TEST(ServiceStreams, ACallerReadingItsOutputIsNotHeldByTheServiceItStarted) {
    test::TempWindowsRoot root;
    test::HostInstallation host(root);
    int output[2];
    ASSERT_EQ(::pipe(output), 0);
    const pid_t caller = ::fork();
    if (caller == 0) {
        ::close(output[0]);
        ::dup2(output[1], STDOUT_FILENO);
        ::dup2(output[1], STDERR_FILENO);
        ::close(output[1]);
        auto manager = platform::ServiceManagerHandle::connect(platform::sc_manager_connect);
        auto service = manager ? manager->open_service("Tavrix", platform::service_start) : std::nullopt;
        ::_exit(service && service->start() ? 0 : 1);
    }
    ::close(output[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(caller, &status, 0), caller);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    pollfd entry{output[0], POLLIN, 0};
    ASSERT_EQ(::poll(&entry, 1, 10'000), 1) << "the service holds the caller's output open";
    char byte;
    EXPECT_EQ(::read(output[0], &byte, 1), 0);
    ::close(output[0]);

    const auto record = platform::service_record("Tavrix");
    ASSERT_TRUE(record);
    EXPECT_TRUE(platform::service_process_alive(*record));
}

} // namespace
} // namespace vesk
