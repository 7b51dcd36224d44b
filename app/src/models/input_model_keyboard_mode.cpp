/*
 * Fetches the session's keyboard mode from the core and caches it, without keeping the FFI alive
 * during the wait.
 */
#include "core/platform_ffi.h"
#include "generated_bridge/tavrix_impl.h"
#include "models/ffi.h"
#include "models/input_model.h"

QCoro::Task<> InputModel::updateKeyboardMode()
{
    const std::weak_ptr<FFI> weak = m_parent;
    auto ffi = weak.lock();
    if (!ffi)
        co_return;
    auto read = ffi->environment().platformFfi->ffiBind().sessionGetKeyboardMode(ffi->sessionId());
    ffi.reset();
    const std::optional<QString> mode = co_await std::move(read);
    // The FFI owns this model, so once it is gone, writing the member would touch freed memory.
    if (weak.expired())
        co_return;
    keyboardMode = mode.value_or(QStringLiteral("legacy"));
}
