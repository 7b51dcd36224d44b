// The standin_ exports declared in standin_control.h.
#include "standin_control.h"

#include "core.h"
#include "option_store.h"
#include "peer_store.h"

#include <cstring>

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Constructing std::string from a null pointer is undefined, so null becomes an empty text.
std::string textOf(const char* text) {
    return text ? text : "";
}

bool parse(const char* text, standin::Json& json) {
    // With exceptions off, bad input yields a discarded value. Null or empty text is bad input
    // too, so it also fails.
    json = standin::Json::parse(textOf(text), nullptr, false);
    return !json.is_discarded();
}

// A JSON text for the caller, freed with standin_free_text.
char* copyOf(const standin::Json& json) {
    // Invalid UTF-8 is replaced, as dump would throw by default and an exception must not cross
    // the C interface.
    const std::string text = json.dump(-1, ' ', false, standin::Json::error_handler_t::replace);
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

} // namespace

// Returns the number of ports posted to; a null or empty stream name reaches all open global
// streams.
STANDIN_EXPORT int standin_post_event(const char* stream_name, const char* event_text) {
    return standin::core().postGlobalEvent(textOf(stream_name), textOf(event_text));
}

STANDIN_EXPORT int standin_set_answer(const char* op, const char* answer_json) {
    standin::Json answer;
    // Text that does not parse gives -1 and leaves earlier answers in place.
    if (!parse(answer_json, answer))
        return -1;
    standin::core().control().setAnswer(textOf(op), std::move(answer));
    return 0;
}

STANDIN_EXPORT int standin_push_answer(const char* op, const char* answer_json) {
    standin::Json answer;
    if (!parse(answer_json, answer))
        return -1;
    standin::core().control().pushAnswer(textOf(op), std::move(answer));
    return 0;
}

STANDIN_EXPORT int standin_set_failure(const char* op, const char* code, const char* message,
                                       const char* details_json) {
    standin::Json details;
    // Null details are allowed and stay JSON null, while details that do not parse give -1 and set
    // no failure.
    if (details_json && !parse(details_json, details))
        return -1;
    standin::core().control().setFailure(textOf(op),
                                         standin::Failure{textOf(code), textOf(message), details});
    return 0;
}

STANDIN_EXPORT void standin_set_write_lag(const char* key, int reads) {
    standin::core().control().setWriteLag(textOf(key), reads);
}

// Removes the pushed answers as well as the lasting answer or failure.
STANDIN_EXPORT void standin_clear_answer(const char* op) {
    standin::core().control().clear(textOf(op));
}

STANDIN_EXPORT char* standin_call_log(void) {
    return copyOf(standin::core().control().callLog());
}

STANDIN_EXPORT void standin_fail_next_transfer_file(int act_id, const char* word) {
    standin::core().transfers().failNextFile(act_id, textOf(word));
}

STANDIN_EXPORT void standin_hold_transfer(int act_id, int held) {
    standin::core().transfers().hold(act_id, held != 0);
}

// Three results: -1 for text that does not parse, otherwise 1 or 0 as postItem reports.
STANDIN_EXPORT int standin_post_session_item(const char* session_id, const char* item_json) {
    standin::Json item;
    if (!parse(item_json, item))
        return -1;
    return standin::core().sessions().postItem(textOf(session_id), item) ? 1 : 0;
}

STANDIN_EXPORT int standin_make_frame(const char* session_id, int display) {
    return standin::core().sessions().makeFrame(textOf(session_id), display) ? 1 : 0;
}

STANDIN_EXPORT char* standin_frames_in_flight(const char* session_id) {
    return copyOf(standin::core().sessions().framesInFlight(textOf(session_id)));
}

// Matches the new char[] in copyOf; free would be the wrong call. Null is allowed.
STANDIN_EXPORT void standin_free_text(char* text) {
    delete[] text;
}

STANDIN_EXPORT void standin_clear_call_log(void) {
    standin::core().control().clearCallLog();
}

STANDIN_EXPORT void standin_drain(void) {
    // Settling comes before draining, so that anything it posts is covered by the drain.
    standin::core().sessions().settle();
    standin::core().poster().drain();
}

STANDIN_EXPORT void standin_reset(void) {
    standin::core().reset();
}

// Writes to the store directly, past callWithPort and callSync, so the call log and set answers
// play no part.
STANDIN_EXPORT void standin_set_local_option(const char* key, const char* value) {
    standin::OptionStore(standin::core().options())
        .set(standin::OptionScope::Local, textOf(key), textOf(value));
}

STANDIN_EXPORT char* standin_port_forwarding(const char* session_id) {
    return copyOf(standin::core().forwards().describe(textOf(session_id)));
}

// Runs the step in the caller's thread without waiting for its after_ms; 0 means no step was left.
STANDIN_EXPORT int standin_cm_step(void) {
    return standin::core().cmClients().runNextStep() ? 1 : 0;
}

STANDIN_EXPORT void standin_add_recent_peer(const char* id) {
    standin::PeerStore(standin::core().peers(), standin::core().config()).addRecent(textOf(id));
}
