// One display's pixel-buffer texture: made in the window's renderer and registered with the core,
// which then draws that display into it.
#pragma once

#include "models/display_texture.h"

#include <cstdint>
#include <memory>
#include <optional>

// Held by the TextureModel through a shared pointer, which its running tasks share; holds the bundle
// weakly. UI thread only. A texture is made, created (key and id known, registered once its address
// is), destroying, destroyed (key back to -1); it is never created again.
class PixelbufferTexture : public DisplayTexture, public std::enable_shared_from_this<PixelbufferTexture> {
public:
    explicit PixelbufferTexture(TextureMethodChannel* renderer) : DisplayTexture(renderer) {}

    int64_t textureKey = -1;
    std::optional<int64_t> textureId;

    // Takes a key and asks the renderer for the texture; returns before the renderer answers.
    void create(int display, const QUuid& sessionId, const std::shared_ptr<FFI>& bundle);
    // With `unregister`: withdraws the registration, waits 100 ms, then closes. Without: closes at
    // once, or 100 ms after an earlier `withdraw`. Nothing while destroying or never created.
    QCoro::Task<> destroy(bool unregister, std::weak_ptr<FFI> bundle);
    // Registers the texture's address again (another window's registration may have replaced it).
    void registerAgain(FFI& bundle);

private:
    static QCoro::Task<> finishCreate(std::shared_ptr<PixelbufferTexture> self, std::weak_ptr<FFI> bundle);
    void registerWithCore(FFI& bundle, uint64_t address) override;
    QCoro::Task<> closeInRenderer() override;
    void destroyed(const QString& peerId) override;

    std::optional<uint64_t> m_address; // the renderer's answer to "getTexturePtr"
};
