/*
 * Maps pipe names to Unix socket paths and opens either end of the connection. Client and server
 * both derive the path through named_pipe_socket_path, so they meet at the same file only if both
 * see the same root variable. The client connects a raw descriptor itself, to tell a full queue
 * from an absent server, and then hands it to asio. The server lets asio open, bind and listen,
 * and reports a failure of these as Io.
 */
#include "platform/named_pipe.h"

#include "platform/drives.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vesk::platform {
namespace {

constexpr std::string_view pipe_prefix = R"(\\.\pipe\)";
constexpr char pipe_folder[] = "pipe";

bool plain_component(std::string_view part) {
    // Refusing "." and ".." keeps a name from climbing out of the pipe folder; an empty part comes
    // from a doubled or trailing backslash, or from nothing after the prefix.
    if (part.empty() || part == "." || part == "..")
        return false;
    for (char c : part) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '_' || c == '.';
        if (!ok)
            return false;
    }
    return true;
}

SysResult<sockaddr_un> socket_address(std::string_view pipe_name) {
    auto path = named_pipe_socket_path(pipe_name);
    if (!path)
        return path.error();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The copy includes the terminator and fits because named_pipe_socket_path refuses a path that
    // would fill sun_path completely.
    std::memcpy(address.sun_path, path->c_str(), path->size() + 1);
    return address;
}

} // namespace

SysResult<std::string> named_pipe_socket_path(std::string_view pipe_name) {
    if (!pipe_name.starts_with(pipe_prefix))
        return SysError::InvalidPath;
    const char* root = std::getenv(windows_root_variable);
    if (root == nullptr || *root == '\0')
        return SysError::InvalidPath;
    std::string path = std::string(root) + "/" + pipe_folder;
    std::string_view rest = pipe_name.substr(pipe_prefix.size());
    // Each round takes the text up to the next backslash. For "A\B" the first part is "A" and the
    // rest becomes "B"; the second finds no separator, appends "B" and stops.
    while (true) {
        const auto separator = rest.find('\\');
        const std::string_view part = rest.substr(0, separator);
        if (!plain_component(part))
            return SysError::InvalidPath;
        path += "/";
        path += part;
        if (separator == std::string_view::npos)
            break;
        rest.remove_prefix(separator + 1);
    }
    // The comparison is >= to leave room for the terminator: with the 108 bytes Linux gives
    // sun_path, 107 characters is the longest path accepted.
    if (path.size() >= sizeof(sockaddr_un::sun_path))
        return SysError::InvalidPath;
    return path;
}

SysResult<PipeSocket> open_named_pipe(const asio::any_io_executor& executor, std::string_view pipe_name) {
    const auto address = socket_address(pipe_name);
    if (!address)
        return address.error();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return sys_error_from_errno(errno);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(sockaddr_un)) != 0) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        // A full queue of a listening Unix socket refuses a non-blocking connect with EAGAIN.
        if (error == EAGAIN)
            return SysError::Busy;
        // ENOENT means that there is no socket file; ECONNREFUSED means that a file is there but
        // nobody listens on it.
        if (error == ENOENT || error == ECONNREFUSED)
            return SysError::NotFound;
        return sys_error_from_errno(error);
    }
    asio::error_code error;
    PipeSocket socket(executor);
    socket.assign(asio::local::stream_protocol(), fd, error);
    // When assign fails the socket has not taken over the descriptor, so it must be closed here.
    if (error) {
        ::close(fd);
        return SysError::Io;
    }
    return socket;
}

SysResult<std::uint32_t> named_pipe_server_process_id(const PipeSocket& pipe) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // The cast is needed only because native_handle() is not a const member; the query changes
    // nothing in the socket.
    if (::getsockopt(const_cast<PipeSocket&>(pipe).native_handle(), SOL_SOCKET, SO_PEERCRED, &credentials,
                     &length) != 0) {
        return sys_error_from_errno(errno);
    }
    if (length != sizeof credentials || credentials.pid <= 0)
        return SysError::Io;
    return static_cast<std::uint32_t>(credentials.pid);
}

SysResult<PipeAcceptor> listen_named_pipe(const asio::any_io_executor& executor, std::string_view pipe_name) {
    const auto path = named_pipe_socket_path(pipe_name);
    if (!path)
        return path.error();
    std::error_code ignored;
    // A failure here needs no check of its own: without the folder, the bind below fails and gives
    // Io.
    std::filesystem::create_directories(std::filesystem::path(*path).parent_path(), ignored);
    struct stat info {};
    // lstat does not follow a link, and only a socket is removed. Any other file at the path stays
    // and makes bind fail.
    if (::lstat(path->c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
        ::unlink(path->c_str());
    asio::error_code error;
    PipeAcceptor acceptor(executor);
    acceptor.open(asio::local::stream_protocol(), error);
    if (!error)
        acceptor.bind(asio::local::stream_protocol::endpoint(*path), error);
    if (!error)
        acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error)
        return SysError::Io;
    return acceptor;
}

} // namespace vesk::platform
