// One display's GPU texture: registered in the window's GPU renderer, whose output address is
// registered with the core. Made only where the core reports GPU texture rendering.
#pragma once

#include "models/display_texture.h"

#include <cstdint>
#include <memory>
#include <optional>

// Held by the TextureModel through a shared pointer, which its running tasks share; UI thread only.
class GpuTexture : public DisplayTexture, public std::enable_shared_from_this<GpuTexture> {
public:
    // `support`: the core's mainHasGpuTextureRender, read when the texture is made.
    GpuTexture(TextureMethodChannel* renderer, bool support) : DisplayTexture(renderer), support(support) {}

    int64_t textureId = -1;
    const bool support;
    std::optional<int64_t> id;
    std::optional<uint64_t> output;

    // Nothing without support; otherwise returns before the renderer answers.
    void create(int display, const QUuid& sessionId, const std::shared_ptr<FFI>& bundle);
    // As PixelbufferTexture::destroy, with "unregisterTexture". While the renderer is still making the
    // texture it is only marked: its creation then unregisters it instead of registering it.
    QCoro::Task<> destroy(bool unregister, std::weak_ptr<FFI> bundle);
    void registerAgain(FFI& bundle);

private:
    static QCoro::Task<> finishCreate(std::shared_ptr<GpuTexture> self, std::weak_ptr<FFI> bundle);
    void registerWithCore(FFI& bundle, uint64_t address) override;
    QCoro::Task<> closeInRenderer() override;
    void destroyed(const QString& peerId) override;

    bool m_creating = false; // until the renderer answered "registerTexture"
};
