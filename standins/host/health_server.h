// The host stand-in's update-health pipe server: answers each request frame with one answer
// frame stating the service process's and the worker's identities, bent by the chosen modes.
#pragma once

#include "host_modes.h"

#include "platform/named_pipe.h"

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>

#include <cstdint>
#include <string>

namespace vesk::host {

// What one process states about itself.
struct ProcessStatement {
    std::uint32_t process_id = 0;
    std::uint64_t process_started = 0;
};

struct HostFacts {
    std::string service;    // "Tavrix"
    std::string version;    // from the image's own version block
    std::string executable; // the image path in Windows form, with "\\?\"
    ProcessStatement self;
    ProcessStatement worker;
};

class HealthServer {
public:
    HealthServer(asio::io_context& io, HealthModes modes, HostFacts facts)
        : m_io(io), m_modes(std::move(modes)), m_facts(std::move(facts)) {}

    // Opens the pipe (unless the mode says never) and serves connections on the context.
    bool start(std::string_view pipe_name);

private:
    asio::awaitable<void> accept_loop(platform::PipeAcceptor acceptor);
    asio::awaitable<void> serve(platform::PipeSocket pipe);
    std::string answer_body(std::string_view nonce) const;

    asio::io_context& m_io; // not owned
    HealthModes m_modes;
    HostFacts m_facts;
};

} // namespace vesk::host
