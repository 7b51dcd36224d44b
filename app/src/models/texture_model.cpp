/*
 * Keeps three maps keyed by display index: the controls the painter reads, the pixel-buffer
 * textures and the GPU textures. Choosing a display fills the two texture maps. Texture ids and
 * the core's choice of renderer arrive separately through the setters, which make a missing
 * control on demand. The session is held weakly and locked for each use, so once it is gone,
 * choosing a display, withdrawing and registering again do nothing. On disposal, registrations are
 * withdrawn before the first wait and the textures are then destroyed one after another.
 */
#include "models/texture_model.h"

#include "core/platform_ffi.h"
#include "generated_bridge/tavrix_impl.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/gpu_texture.h"
#include "models/pixelbuffer_texture.h"
#include "models/shared_state.h"
#include "utils/detached_task.h"

#include <QDebug>

TextureModel::TextureModel(std::weak_ptr<FFI> parent) : m_parent(std::move(parent)) {}

TextureModel::~TextureModel() = default;

// The lookup inserts an empty pointer for a new display, which is filled before returning. The
// reference holds until removeTextures() erases the entry, unless the shared pointer was copied
// from controls().
TextureControl& TextureModel::ensureControl(int display)
{
    auto& control = m_controls[display];
    if (!control)
        control = std::make_shared<TextureControl>();
    return *control;
}

void TextureModel::updateCurrentDisplay(int display)
{
    const auto ffi = m_parent.lock();
    if (!ffi)
        return;
    const int count = int(ffi->ffiModel().pi->displays.value().size());
    // For -1 the number of current displays gives the indices: two shown creates textures for 0
    // and 1. Nothing is removed on this path.
    if (display == -1) {
        const int shown = int(ffi->ffiModel().pi->getCurDisplays().size());
        for (int index = 0; index < shown; ++index)
            createTextures(*ffi, index);
        return;
    }
    createTextures(*ffi, display);
    // With three displays and display 1 chosen, 0 and 2 are removed; those without textures pass
    // through harmlessly.
    for (int index = 0; index < count; ++index) {
        if (index != display)
            removeTextures(index);
    }
}

void TextureModel::createTextures(FFI& ffi, int display)
{
    const SessionEnvironment& environment = ffi.environment();
    const std::shared_ptr<FFI> bundle = ffi.shared_from_this();
    // Textures already present are kept, so choosing the same display again neither recreates nor
    // registers them twice.
    if (!m_pixelbufferTextures.contains(display)) {
        auto texture = std::make_shared<PixelbufferTexture>(environment.rgbaRenderer);
        m_pixelbufferTextures.emplace(display, texture);
        texture->create(display, ffi.sessionId(), bundle);
    }
    if (!m_gpuTextures.contains(display)) {
        const bool support = environment.platformFfi->ffiBind().mainHasGpuTextureRender();
        auto texture = std::make_shared<GpuTexture>(environment.gpuRenderer, support);
        m_gpuTextures.emplace(display, texture);
        texture->create(display, ffi.sessionId(), bundle);
    }
}

void TextureModel::removeTextures(int display)
{
    // Dropping the control also forgets its ids and texture type; the next ensureControl() for
    // this display starts at -1 again.
    m_controls.erase(display);
    if (const auto it = m_pixelbufferTextures.find(display); it != m_pixelbufferTextures.end()) {
        runDetached(it->second->destroy(true, m_parent), QStringLiteral("destroy pixelbuffer texture"));
        m_pixelbufferTextures.erase(it);
    }
    if (const auto it = m_gpuTextures.find(display); it != m_gpuTextures.end()) {
        runDetached(it->second->destroy(true, m_parent), QStringLiteral("destroy gpu texture"));
        m_gpuTextures.erase(it);
    }
}

void TextureModel::setTextureType(int display, bool gpu)
{
    qDebug().noquote() << QStringLiteral("setTextureType: display=%1, isGpuTexture=%2")
                              .arg(display)
                              .arg(gpu ? "true" : "false");
    ensureControl(display).setTextureType(gpu);
    const auto ffi = m_parent.lock();
    if (!ffi || ffi->ffiModel().pi->isSupportMultiUiSession || !ffi->environment().registry)
        return;
    // If the user looks at display 1 while the core reports display 0, both controls get the type.
    // If they are the same, or no current display is registered, the first call was enough.
    int current = display;
    try {
        current = CurrentDisplayState::find(*ffi->environment().registry, ffi->id()).value();
    } catch (const ObjectNotFound&) {
        return;
    }
    if (current == display)
        return;
    qDebug().noquote() << QStringLiteral("setTextureType: currentDisplay=%1, isGpuTexture=%2")
                              .arg(current)
                              .arg(gpu ? "true" : "false");
    ensureControl(current).setTextureType(gpu);
}

void TextureModel::setRgbaTextureId(int display, int64_t id)
{
    ensureControl(display).setRgbaTextureId(id);
}

void TextureModel::setGpuTextureId(int display, int64_t id)
{
    ensureControl(display).setGpuTextureId(id);
}

QCoro::Task<> TextureModel::onRemotePageDispose(bool closeSession)
{
    if (m_parent.expired())
        co_return;
    // Copies: the maps may change while a destroy waits.
    const auto pixelbuffers = m_pixelbufferTextures;
    // After these copies the loops use only locals, and the copied pointers keep each texture
    // alive across the waits.
    const auto gpus = m_gpuTextures;
    const std::weak_ptr<FFI> parent = m_parent;
    // Every registration is withdrawn at once, so the textures close after one wait, not one each.
    if (closeSession)
        withdrawRegistrations();
    for (const auto& [display, texture] : pixelbuffers)
        co_await texture->destroy(false, parent);
    for (const auto& [display, texture] : gpus)
        co_await texture->destroy(false, parent);
}

void TextureModel::withdrawRegistrations()
{
    const auto ffi = m_parent.lock();
    if (!ffi)
        return;
    for (const auto& [display, texture] : m_pixelbufferTextures)
        texture->withdraw(*ffi);
    for (const auto& [display, texture] : m_gpuTextures)
        texture->withdraw(*ffi);
}

// Works because withdrawRegistrations() leaves both maps filled.
void TextureModel::registerAgain()
{
    const auto ffi = m_parent.lock();
    if (!ffi)
        return;
    for (const auto& [display, texture] : m_pixelbufferTextures)
        texture->registerAgain(*ffi);
    for (const auto& [display, texture] : m_gpuTextures)
        texture->registerAgain(*ffi);
}
