// The standin_ export that plugs displays of the simulated peer in or out.
#include "standin_control.h"

#include "core.h"

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

STANDIN_EXPORT int standin_set_peer_displays(const char* session_id, const char* displays_json) {
    const standin::Json displays = standin::Json::parse(displays_json ? displays_json : "", nullptr, false);
    if (displays.is_discarded() || !displays.is_array())
        return -1;
    return standin::core().sessions().replaceDisplays(session_id ? session_id : "", displays) ? 1 : 0;
}
