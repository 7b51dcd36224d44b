// A texture renderer of the native side as the session models reach it: a method channel whose
// answers arrive on a later turn of the event loop.
#pragma once

#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

class TextureMethodChannel {
public:
    virtual ~TextureMethodChannel() = default;
    // The method's answer; null where the renderer has none (an unknown method or key included).
    virtual QCoro::Task<nlohmann::ordered_json> invokeMethod(QString method,
                                                             nlohmann::ordered_json arguments) = 0;
};
