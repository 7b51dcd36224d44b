// What a display's pixel-buffer and GPU textures share: the address registered with the core, its
// withdrawal, and the destroy sequence (withdraw, wait, close in the renderer).
#pragma once

#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

class FFI;
class TextureMethodChannel;
class WithdrawalGate;

// UI thread only; held through a shared pointer, which the running tasks share.
class DisplayTexture {
public:
    static constexpr std::chrono::milliseconds kCloseDelay{100};

    virtual ~DisplayTexture() = default;

    int display = 0;
    std::optional<QUuid> sessionId;
    bool destroying = false;

    // The address registered with the core and not withdrawn since.
    std::optional<uint64_t> registeredAddress() const { return m_registered; }

    // Withdraws the registration (address 0) and starts the 100 ms a later close waits for.
    void withdraw(FFI& bundle);

protected:
    explicit DisplayTexture(TextureMethodChannel* renderer) : m_renderer(renderer) {}

    // The core's registration of this kind of texture (0 withdraws).
    virtual void registerWithCore(FFI& bundle, uint64_t address) = 0;
    // The renderer's part of the destroy; `m_renderer` is set.
    virtual QCoro::Task<> closeInRenderer() = 0;
    // The destroy ended: forget the renderer's texture.
    virtual void destroyed(const QString& peerId) = 0;

    void registerAddress(FFI& bundle, uint64_t address);
    // With `unregister`: withdraws the registration, waits 100 ms, then closes. Without: closes at
    // once, or 100 ms after an earlier `withdraw`. `self` keeps the texture while it waits.
    static QCoro::Task<> destroySequence(std::shared_ptr<DisplayTexture> self, bool unregister,
                                         std::weak_ptr<FFI> bundle);

    TextureMethodChannel* m_renderer; // not owned: the window's

private:
    std::optional<uint64_t> m_registered;
    std::shared_ptr<WithdrawalGate> m_withdrawal; // since the last withdraw
};
