// The standin_ exports that steer the simulated peer's terminals.
#include "standin_control.h"

#include "core.h"

// C linkage keeps the plain symbol name, and default visibility exports it even from a library
// built with hidden symbols.
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

STANDIN_EXPORT int standin_set_terminal_behaviour(const char* behaviour_json) {
    // Parsing with exceptions off turns bad text into a discarded value, so a syntax error is not
    // thrown across the C boundary.
    const standin::Json json = standin::Json::parse(behaviour_json ? behaviour_json : "", nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return -1;
    standin::TerminalHost::Behaviour behaviour;
    if (const auto it = json.find("refuse_open"); it != json.end() && it->is_string())
        behaviour.refuseOpen = it->get<std::string>();
    if (const auto it = json.find("answer_shell"); it != json.end() && it->is_string())
        behaviour.answerShell = it->get<std::string>();
    // A negative or fractional number is not unsigned and leaves the default delay: -5 and 2.5 are
    // ignored, 500 becomes 500 ms.
    if (const auto it = json.find("open_delay_ms"); it != json.end() && it->is_number_unsigned())
        behaviour.openDelay = std::chrono::milliseconds(it->get<int64_t>());
    standin::core().terminals().setBehaviour(std::move(behaviour));
    return 0;
}

STANDIN_EXPORT int standin_terminal_error(const char* session_id, int terminal_id, const char* message) {
    return standin::core().terminals().postError(session_id ? session_id : "", terminal_id,
                                                 message ? message : "")
               ? 1
               : 0;
}

// Returns once the hang-up is sent; "closed" follows later from the terminal's own thread.
STANDIN_EXPORT int standin_end_terminal(const char* session_id, int terminal_id, int exit_code) {
    return standin::core().terminals().endShell(session_id ? session_id : "", terminal_id, exit_code) ? 1 : 0;
}
