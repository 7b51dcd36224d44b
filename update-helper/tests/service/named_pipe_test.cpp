#include "platform/named_pipe.h"

#include "support/temp_windows_root.h"

#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <unistd.h>

namespace vesk::platform {
namespace {

TEST(NamedPipe, SocketPathDerivesFromThePipeName) {
    test::TempWindowsRoot root;
    const auto path = named_pipe_socket_path(R"(\\.\pipe\Tavrix\query_vxn_update_health)");
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, root.root() + "/pipe/Tavrix/query_vxn_update_health");
    // Refused are an empty name, an empty component, a parent step, a forward slash and a prefix
    // that is not exactly the expected one, letter case included.
    for (const char* name : {R"(\\.\pipe\)", R"(\\.\pipe\a\\b)", R"(\\.\pipe\..\x)", R"(\\.\pipe\a/b)",
                             R"(\\?\pipe\x)", R"(\\.\PIPE\x)", "x"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(named_pipe_socket_path(name));
    }
    // These 120 characters alone exceed the 108 bytes that Linux gives a socket path.
    EXPECT_FALSE(named_pipe_socket_path(R"(\\.\pipe\)" + std::string(120, 'a')));
}

TEST(NamedPipe, ClientSeesTheServersProcess) {
    test::TempWindowsRoot root;
    asio::io_context io;
    constexpr char name[] = R"(\\.\pipe\Test\one)";
    // Nobody listens yet, so the open must report NotFound.
    EXPECT_EQ(open_named_pipe(io.get_executor(), name).error(), SysError::NotFound);
    auto acceptor = listen_named_pipe(io.get_executor(), name);
    ASSERT_TRUE(acceptor);
    // The client connects without an accept, because the listening socket queues it. Both ends
    // live in this process, hence getpid below.
    auto client = open_named_pipe(io.get_executor(), name);
    ASSERT_TRUE(client);
    EXPECT_EQ(named_pipe_server_process_id(*client).value(), static_cast<std::uint32_t>(::getpid()));
}

} // namespace
} // namespace vesk::platform
