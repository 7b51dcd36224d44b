/*
 * Turns the host's answer into the worker's process id and start time, or into an error word.
 * check_host_reply parses the payload, sorts out a wrong schema or a worker that is not a separate
 * process, then passes both inner replies, as text, through check_reply. The service reply is held
 * against what the caller knows about the host. The worker reply is held against its own id and
 * start time, so the returned WorkerStatement is still a claim to be compared with the real
 * process.
 */
#include "vesk_update_health_reply.h"

#include "transport/health_frame_header.h"
#include "transport/health_messages.h"
#include "vesk_update_binding.h"
#include "vesk_update_paths.h"
#include "vesk_update_rules.h"

namespace vesk {
namespace {

constexpr std::size_t max_reply_text = 65536;

} // namespace

Result<void> check_reply(std::string_view reply_text, std::string_view nonce, std::uint32_t process_id,
                         std::uint64_t process_started, std::string_view service_name,
                         std::string_view expected_version, std::string_view executable) {
    if (reply_text.size() > max_reply_text || !is_lower_hex(nonce, transport::nonce_length) ||
        process_id == 0)
        return ErrorWord("health-reply");
    if (!parse_version(expected_version))
        return ErrorWord("health-version");
    const auto reply = transport::read_reply(reply_text);
    if (!reply)
        return ErrorWord("health-reply");
    // A start time of 0 fails even when both sides agree on it. That matters for the worker, whose
    // expected start time comes out of the reply itself.
    if (process_started == 0 || reply->schema != transport::reply_schema || reply->process_id != process_id ||
        reply->process_started != process_started || reply->nonce != nonce ||
        reply->service != service_name) {
        return ErrorWord("health-identity");
    }
    if (reply->native_version != expected_version)
        return ErrorWord("health-version");
    if (!paths_equal(strip_verbatim_prefix(reply->executable), strip_verbatim_prefix(executable))) {
        return ErrorWord("health-image");
    }
    return {};
}

Result<WorkerStatement> check_host_reply(std::string_view payload, std::string_view nonce,
                                         const ProcessIdentity& host, std::string_view service_name,
                                         std::string_view expected_version) {
    if (payload.size() > transport::max_frame_body)
        return ErrorWord("health-reply");
    const auto reply = transport::read_host_reply(payload);
    if (!reply)
        return ErrorWord("health-reply");
    if (reply->schema != transport::reply_schema)
        return ErrorWord("health-worker");
    // One process must not fill both roles. With a host id of 400, a worker id of 400 or 0 stops
    // here, while 412 goes on to the reply checks.
    if (reply->worker.process_id == host.process_id || reply->worker.process_id == 0)
        return ErrorWord("health-worker");
    // Each reply is written back to text and read again by check_reply.
    const auto service_text = transport::write_reply(reply->service);
    const auto worker_text = transport::write_reply(reply->worker);
    if (!service_text || !worker_text)
        return ErrorWord("health-reply");
    if (auto checked = check_reply(*service_text, nonce, host.process_id, host.started, service_name,
                                   expected_version, host.image);
        !checked) {
        return checked.error();
    }
    // Id and start time are compared with themselves here, so for the worker the call really tests
    // the schema, a nonzero start time, the nonce, the service name, the version and the host's
    // image.
    if (auto checked = check_reply(*worker_text, nonce, reply->worker.process_id,
                                   reply->worker.process_started, service_name, expected_version, host.image);
        !checked) {
        return checked.error();
    }
    return WorkerStatement{reply->worker.process_id, reply->worker.process_started};
}

} // namespace vesk
