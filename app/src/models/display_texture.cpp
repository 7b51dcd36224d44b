/*
 * Registers a texture address with the core, takes it back by registering 0, and closes the
 * texture after a pause. Each withdrawal leaves a gate in m_withdrawal, which a later
 * destroySequence() waits on.
 */
#include "models/display_texture.h"

#include "common/lifetime_guard.h"
#include "models/ffi.h"
#include "models/withdrawal_gate.h"

void DisplayTexture::registerAddress(FFI& bundle, uint64_t address)
{
    registerWithCore(bundle, address);
    if (address != 0)
        m_registered = address;
    else
        m_registered.reset();
}

void DisplayTexture::withdraw(FFI& bundle)
{
    // Without a registered address there is nothing to withdraw, so a repeated call does not
    // restart the pause.
    if (!m_registered || !sessionId)
        return;
    registerAddress(bundle, 0);
    m_withdrawal =
        WithdrawalGate::start(bundle.environment().clock, bundle.environment().lifetimeOwner, kCloseDelay);
}

QCoro::Task<> DisplayTexture::destroySequence(std::shared_ptr<DisplayTexture> self, bool unregister,
                                              std::weak_ptr<FFI> weak)
{
    auto ffi = weak.lock();
    if (!ffi)
        co_return;
    self->destroying = true;
    LifetimeGuard guard(ffi->environment().lifetimeOwner);
    std::shared_ptr<WithdrawalGate> wait = self->m_withdrawal;
    if (unregister) {
        self->registerAddress(*ffi, 0);
        wait = WithdrawalGate::start(ffi->environment().clock, ffi->environment().lifetimeOwner, kCloseDelay);
    }
    const QString peerId = ffi->id();
    // The bundle is let go before the first wait, so a pending close does not keep it alive; the
    // peer id was copied for the last step.
    ffi.reset();
    if (wait) {
        co_await WithdrawalGate::wait(wait);
        guard.check();
    }
    if (self->m_renderer) {
        co_await self->closeInRenderer();
        guard.check();
    }
    self->destroyed(peerId);
    self->destroying = false;
}
