/*
 * Runs a named-pipe answering service as coroutines on one io_context: start opens the pipe and
 * spawns the accept loop, which spawns a separate coroutine per connection. A connection reads one
 * request, takes the message payload as the nonce, and gets its reply text from answer_body. Modes
 * act at two levels: serve decides whether, when and in what framing bytes go out, while
 * answer_body bends the content. The coroutines are detached and use this object's members, so the
 * server must outlive the running of the context.
 */
#include "health_server.h"

#include "transport/health_frame.h"
#include "transport/health_frame_header.h"
#include "transport/health_messages.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>

namespace vesk::host {
namespace {

constexpr std::string_view verbatim_prefix = R"(\\?\)";

// Both replies come from here and differ only in the process identity. The schema is fixed, so
// "schema-2" changes the enclosing reply alone.
transport::Reply statement(const HostFacts& facts, const ProcessStatement& process, std::string_view nonce) {
    return {transport::reply_schema, std::string(nonce),      facts.service,   facts.version,
            process.process_id,      process.process_started, facts.executable};
}

// "1.5.6" as "1.05.6": the same numbers, another text.
std::string padded_version(const std::string& version) {
    // Splits after the first dot: "1." + "0" + "5.6". Without a dot, "2" becomes "2.0".
    const auto dot = version.find('.');
    return dot == std::string::npos ? version + ".0"
                                    : version.substr(0, dot + 1) + "0" + version.substr(dot + 1);
}

// Writes the bytes with no framing added, so callers can send headers that disagree with the body.
// The view must stay valid until the awaited write ends; a write error is dropped.
asio::awaitable<void> send_raw(platform::PipeSocket& pipe, std::string_view bytes) {
    asio::error_code ignored;
    co_await asio::async_write(pipe, asio::buffer(bytes.data(), bytes.size()),
                               asio::redirect_error(asio::use_awaitable, ignored));
}

} // namespace

bool HealthServer::start(std::string_view pipe_name) {
    // Counts as success, so the host goes on to report itself ready without a pipe.
    if (m_modes.has("no-pipe"))
        return true;
    auto acceptor = platform::listen_named_pipe(m_io.get_executor(), pipe_name);
    if (!acceptor)
        return false;
    asio::co_spawn(m_io, accept_loop(std::move(*acceptor)), asio::detached);
    return true;
}

asio::awaitable<void> HealthServer::accept_loop(platform::PipeAcceptor acceptor) {
    while (true) {
        asio::error_code error;
        platform::PipeSocket pipe =
            co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, error));
        // A failed accept ends the loop for good; connections already spawned carry on.
        if (error)
            co_return;
        asio::co_spawn(m_io, serve(std::move(pipe)), asio::detached);
    }
}

asio::awaitable<void> HealthServer::serve(platform::PipeSocket pipe) {
    const auto request = co_await transport::read_frame(pipe);
    if (!request)
        co_return;
    const auto message = transport::read_message(*request);
    if (!message || !message->payload)
        co_return;
    // These checks come after a valid request has been read, and the first match wins: "close"
    // beats "exit".
    if (m_modes.has("close"))
        co_return;
    if (m_modes.has("exit"))
        std::_Exit(0);
    if (m_modes.has("silent")) {
        // Holds the connection open until the client gives up.
        char byte;
        asio::error_code ignored;
        co_await pipe.async_read_some(asio::buffer(&byte, 1),
                                      asio::redirect_error(asio::use_awaitable, ignored));
        co_return;
    }
    // Only delays: control falls through, so this combines with the framing modes below.
    if (m_modes.has("late")) {
        asio::steady_timer timer(m_io, std::chrono::milliseconds(m_modes.delay_ms));
        asio::error_code ignored;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
    const std::string body = answer_body(*message->payload);
    if (m_modes.has("oversize-frame")) {
        // The length sits above two low tag bits. For 131073 the value is 131073 * 4 + 2 = 524294,
        // sent low byte first as 06 00 08.
        const std::uint32_t value = (transport::max_frame_body + 1) * 4 + 2;
        const char header[] = {static_cast<char>(value), static_cast<char>(value >> 8),
                               static_cast<char>(value >> 16)};
        co_await send_raw(pipe, std::string(header, sizeof header) + body);
        co_return;
    }
    if (m_modes.has("short-frame")) {
        // The header announces the full body size but only the first half follows; returning then
        // destroys the pipe.
        const auto header = transport::encode_frame_header(body.size());
        co_await send_raw(pipe,
                          std::string(reinterpret_cast<const char*>(header->bytes.data()), header->size) +
                              body.substr(0, body.size() / 2));
        co_return;
    }
    (void)co_await transport::write_frame(pipe, body);
    // Lets the client read the answer before the connection goes.
    char byte;
    asio::error_code ignored;
    co_await pipe.async_read_some(asio::buffer(&byte, 1), asio::redirect_error(asio::use_awaitable, ignored));
    // Reached only after the normal answer path, once the read above ends through a close, an
    // error or a further byte.
    if (m_modes.has("worker-exit-on-close"))
        ::kill(static_cast<pid_t>(m_facts.worker.process_id), SIGKILL);
}

std::string HealthServer::answer_body(std::string_view request_nonce) const {
    std::string nonce(request_nonce);
    // Changes the last character only, so the length stays the same: "a7" becomes "a0", "a0"
    // becomes "a1".
    if (m_modes.has("wrong-nonce") && !nonce.empty())
        nonce.back() = nonce.back() == '0' ? '1' : '0';
    // Works on a copy; otherwise "-other" would pile up with each request.
    HostFacts facts = m_facts;
    if (m_modes.has("wrong-version"))
        facts.version = padded_version(facts.version);
    if (m_modes.has("other-service"))
        facts.service += "-other";
    if (m_modes.has("plain-executable") && facts.executable.starts_with(verbatim_prefix)) {
        facts.executable.erase(0, verbatim_prefix.size());
    }
    transport::HostReply reply;
    reply.schema = m_modes.has("schema-2") ? 2 : transport::reply_schema;
    reply.service = statement(facts, m_modes.has("other-identity") ? facts.worker : facts.self, nonce);
    reply.worker = statement(facts, facts.worker, nonce);
    // Copies first, so the two modes below still alter the worker's copy and leave the service
    // statement alone.
    if (m_modes.has("worker-self"))
        reply.worker = reply.service;
    if (m_modes.has("worker-zero"))
        reply.worker.process_id = 0;
    if (m_modes.has("worker-time"))
        reply.worker.process_started += 1;

    std::string protocol(transport::health_protocol);
    if (m_modes.has("protocol-case"))
        std::transform(protocol.begin(), protocol.end(), protocol.begin(), ::toupper);
    std::optional<std::string> payload = transport::write_host_reply(reply);
    if (m_modes.has("null-payload"))
        payload.reset();
    // The edits below work on finished text. "trailing-data" comes last because "extra-member"
    // inserts before the final character, which must still be the closing brace.
    std::string body = transport::write_message({protocol, payload}).value_or("{}");
    if (m_modes.has("extra-member"))
        body.insert(body.size() - 1, R"(,"x":1)");
    if (m_modes.has("repeated-key"))
        body.insert(1, R"("t":"Config",)");
    if (m_modes.has("trailing-data"))
        body += " x";
    return body;
}

} // namespace vesk::host
