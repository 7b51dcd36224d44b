// Named pipes ("\\.\pipe\…"). On this machine a pipe is a Unix-domain stream socket whose path
// is derived from the pipe name: "\\.\pipe\A\B" lies at "<Windows root>/pipe/A/B".
#pragma once

#include "platform/sys_error.h"

#include <asio/any_io_executor.hpp>
#include <asio/local/stream_protocol.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk::platform {

using PipeSocket = asio::local::stream_protocol::socket;
using PipeAcceptor = asio::local::stream_protocol::acceptor;

// InvalidPath for a name not of the form "\\.\pipe\" + components of letters, digits, "-", "_"
// and "." separated by backslashes, for an unset root, and for a path too long for a socket.
SysResult<std::string> named_pipe_socket_path(std::string_view pipe_name);

// CreateFileW on the pipe as a client: one try, no waiting. Busy (ERROR_PIPE_BUSY) while the
// server's queue of connections is full; NotFound while no server listens.
SysResult<PipeSocket> open_named_pipe(const asio::any_io_executor& executor, std::string_view pipe_name);

// GetNamedPipeServerProcessId: the process that created the listening end.
SysResult<std::uint32_t> named_pipe_server_process_id(const PipeSocket& pipe);

// The server end: creates the folders above the socket and replaces a stale socket file.
SysResult<PipeAcceptor> listen_named_pipe(const asio::any_io_executor& executor, std::string_view pipe_name);

} // namespace vesk::platform
