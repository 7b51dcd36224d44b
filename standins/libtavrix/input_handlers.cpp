// Input of the sessions: the calls themselves need no answer (the call log records them); the
// window's input source is the one under which the application forwards keys itself.
#include "core.h"

namespace standin {

void addInputHandlers(HandlerTable& table) {
    table["main_get_input_source"] = [](CallContext&) -> Json { return "Input source 2"; };
}

} // namespace standin
