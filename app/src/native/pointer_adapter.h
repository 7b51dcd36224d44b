// Turns the toolkit's mouse, tablet and touch events into PointerEventInfo. The toolkit reports a
// second button's press and release as a press and a release; here only the first press is a down
// and only the last release an up, the others are moves with the new button bits.
#pragma once

#include "native/pointer_event_info.h"

#include <optional>

class QPointerEvent;

class PointerAdapter {
public:
    // Nothing for an event that is no pointer contact (enter, leave, a touch with no points).
    static std::optional<PointerEventInfo> adapt(const QPointerEvent& event);
};
