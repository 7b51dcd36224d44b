// One display's GPU texture: registered in the window's GPU renderer, whose output address is
// registered with the core. Made only where the core reports GPU texture rendering.
#pragma once

#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

class FFI;
class TextureMethodChannel;
class WithdrawalGate;

// Held by the TextureModel through a shared pointer, which its running tasks share; UI thread only.
class GpuTexture : public std::enable_shared_from_this<GpuTexture> {
public:
    static constexpr std::chrono::milliseconds kCloseDelay{100};

    // `support`: the core's mainHasGpuTextureRender, read when the texture is made.
    GpuTexture(TextureMethodChannel* renderer, bool support) : support(support), m_renderer(renderer) {}

    int64_t textureId = -1;
    std::optional<QUuid> sessionId;
    const bool support;
    bool destroying = false;
    int display = 0;
    std::optional<int64_t> id;
    std::optional<uint64_t> output;

    std::optional<uint64_t> registeredAddress() const { return m_registered; }

    // Nothing without support; otherwise returns before the renderer answers.
    void create(int display, const QUuid& sessionId, const std::shared_ptr<FFI>& bundle);
    // As PixelbufferTexture::destroy, with "unregisterTexture".
    QCoro::Task<> destroy(bool unregister, std::weak_ptr<FFI> bundle);
    void withdraw(FFI& bundle);
    void registerAgain(FFI& bundle);

private:
    static QCoro::Task<> finishCreate(std::shared_ptr<GpuTexture> self, std::weak_ptr<FFI> bundle);
    void registerAddress(FFI& bundle, uint64_t address);

    TextureMethodChannel* m_renderer; // not owned: the window's
    std::optional<uint64_t> m_registered;
    std::shared_ptr<WithdrawalGate> m_withdrawal;
};
