/*
 * Creates a texture in the window's renderer, asks the renderer for its output address and passes
 * a usable address on for registration with the core. create starts finishCreate as a detached
 * task, which waits twice on the renderer and looks at the texture's state again after each wait,
 * since destroy can run in between. The two sides meet through m_creating, destroying and
 * textureId, where -1 stands for no live texture. The overrides at the end supply the GPU-specific
 * steps of the base class.
 */
#include "models/gpu_texture.h"

#include "common/lifetime_guard.h"
#include "core/platform_ffi.h"
#include "models/ffi.h"
#include "models/texture_model.h"
#include "platform/texture_method_channel.h"
#include "utils/detached_task.h"

#include <QDebug>

using Json = nlohmann::ordered_json;

namespace {

QString textOf(const std::optional<int64_t>& value)
{
    return value ? QString::number(*value) : QStringLiteral("null");
}

QString textOf(const std::optional<uint64_t>& value)
{
    return value ? QString::number(*value) : QStringLiteral("null");
}

} // namespace

void GpuTexture::create(int display, const QUuid& sessionId, const std::shared_ptr<FFI>& bundle)
{
    if (!support || !m_renderer)
        return;
    this->sessionId = sessionId;
    this->display = display;
    // Set before the task starts, so a destroy that comes before the renderer's answer sees a
    // creation in progress. The task shares ownership of the texture but holds the bundle weakly.
    m_creating = true;
    runDetached(finishCreate(shared_from_this(), bundle), QStringLiteral("create gpu texture"));
}

QCoro::Task<> GpuTexture::finishCreate(std::shared_ptr<GpuTexture> self, std::weak_ptr<FFI> weak)
{
    auto ffi = weak.lock();
    if (!ffi) {
        self->m_creating = false;
        co_return;
    }
    LifetimeGuard guard(ffi->environment().lifetimeOwner);
    // The strong reference is dropped before each wait, so a slow renderer does not keep a closed
    // bundle alive.
    ffi.reset();
    Json answer;
    try {
        const Json none = nullptr;
        answer = co_await self->m_renderer->invokeMethod(QStringLiteral("registerTexture"), none);
    } catch (const std::exception& error) {
        self->m_creating = false;
        qDebug().noquote() << "Failed to register gpu texture:" + QString::fromUtf8(error.what());
        co_return;
    }
    guard.check();
    self->m_creating = false;
    if (!answer.is_number_integer())
        co_return;
    if (self->destroying) {
        // Removed while the renderer made it: nothing was registered with the core, and the
        // renderer's texture goes at once.
        const Json request{{"id", answer.get<int64_t>()}};
        co_await self->m_renderer->invokeMethod(QStringLiteral("unregisterTexture"), request);
        co_return;
    }
    self->id = answer.get<int64_t>();
    // textureId goes back to -1 on destruction, while id keeps its value for the log line.
    self->textureId = *self->id;
    ffi = weak.lock();
    if (!ffi)
        co_return;
    ffi->textureModel().setGpuTextureId(self->display, *self->id);
    ffi.reset();
    const Json request{{"id", *self->id}};
    const Json output = co_await self->m_renderer->invokeMethod(QStringLiteral("output"), request);
    guard.check();
    // A negative or non-integer answer leaves the output empty, and no address is registered then.
    self->output =
        output.is_number_unsigned() ? std::optional<uint64_t>(output.get<uint64_t>()) : std::nullopt;
    ffi = weak.lock();
    // A destroy may have begun or finished during the second wait; registering the address now
    // would name a texture that is going or gone.
    if (!ffi || self->destroying || self->textureId == -1)
        co_return;
    if (self->output && *self->output != 0)
        self->registerAddress(*ffi, *self->output);
    qDebug().noquote() << QStringLiteral("create gpu texture: peerId: %1 display:%2, textureId:%3, output:%4")
                              .arg(ffi->id())
                              .arg(self->display)
                              .arg(textOf(self->id), textOf(self->output));
}

void GpuTexture::registerWithCore(FFI& bundle, uint64_t address)
{
    bundle.environment().platformFfi->registerGpuTexture(*sessionId, quint64(display), address);
}

void GpuTexture::registerAgain(FFI& bundle)
{
    // Needs a finished creation with a nonzero address and a texture that is still live.
    if (output && *output != 0 && sessionId && !destroying && textureId != -1)
        registerAddress(bundle, *output);
}

QCoro::Task<> GpuTexture::destroy(bool unregister, std::weak_ptr<FFI> weak)
{
    // Setting destroying makes later calls return here, so an unfinished texture is marked just
    // once.
    if (destroying || !support || !sessionId)
        co_return;
    if (textureId == -1) {
        if (m_creating)
            destroying = true; // finishCreate unregisters it once the renderer answers
        co_return;
    }
    co_await destroySequence(shared_from_this(), unregister, std::move(weak));
}

QCoro::Task<> GpuTexture::closeInRenderer()
{
    const Json request{{"id", textureId}};
    co_await m_renderer->invokeMethod(QStringLiteral("unregisterTexture"), request);
}

void GpuTexture::destroyed(const QString& peerId)
{
    textureId = -1;
    qDebug().noquote() << QStringLiteral(
                              "destroy gpu texture: peerId: %1 display:%2, textureId:%3, output:%4")
                              .arg(peerId)
                              .arg(display)
                              .arg(textOf(id), textOf(output));
}
