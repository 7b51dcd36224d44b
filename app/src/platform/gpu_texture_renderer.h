// The GPU texture renderer's channel. No GPU texture facility exists on this platform, so every
// method answers none: "registerTexture" gives no id, "output" no address.
#pragma once

#include "platform/texture_method_channel.h"

// One per window instance; UI thread only.
class GpuTextureRenderer final : public TextureMethodChannel {
public:
    QCoro::Task<nlohmann::ordered_json> invokeMethod(QString method,
                                                     nlohmann::ordered_json arguments) override;
};
