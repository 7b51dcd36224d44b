// The core as one window instance sees it: loading and initialising it, its global events, and the
// operations the window frame calls.
#pragma once

#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>

class FrameCoreCalls;
class PlatformFFI;

// A handler of one decoded global event (the same type the event router takes).
using FrameEventHandler = std::function<QCoro::Task<void>(const nlohmann::ordered_json&)>;

class InstanceCore {
public:
    virtual ~InstanceCore() = default;

    // PlatformFFI.init: throws only when the library cannot be opened.
    virtual QCoro::Task<> init(QString appType) = 0;
    virtual FrameCoreCalls& calls() = 0;
    virtual bool registerEventHandler(const QString& name, const QString& tag, FrameEventHandler handler,
                                      bool replace = false) = 0;
    virtual uint32_t windowsBuildNumber() const = 0;
    // The loaded core of this instance; null where none is loaded.
    virtual PlatformFFI* platformFFI() = 0;
};
