#include "models/gpu_texture.h"

#include "common/lifetime_guard.h"
#include "core/platform_ffi.h"
#include "models/ffi.h"
#include "models/texture_model.h"
#include "models/withdrawal_gate.h"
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
    runDetached(finishCreate(shared_from_this(), bundle), QStringLiteral("create gpu texture"));
}

QCoro::Task<> GpuTexture::finishCreate(std::shared_ptr<GpuTexture> self, std::weak_ptr<FFI> weak)
{
    auto ffi = weak.lock();
    if (!ffi)
        co_return;
    LifetimeGuard guard(ffi->environment().lifetimeOwner);
    ffi.reset();
    Json answer;
    try {
        const Json none = nullptr;
        answer = co_await self->m_renderer->invokeMethod(QStringLiteral("registerTexture"), none);
    } catch (const std::exception& error) {
        qDebug().noquote() << "Failed to register gpu texture:" + QString::fromUtf8(error.what());
        co_return;
    }
    guard.check();
    if (!answer.is_number_integer() || self->destroying)
        co_return;
    self->id = answer.get<int64_t>();
    self->textureId = *self->id;
    ffi = weak.lock();
    if (!ffi)
        co_return;
    ffi->textureModel().setGpuTextureId(self->display, *self->id);
    ffi.reset();
    const Json request{{"id", *self->id}};
    const Json output = co_await self->m_renderer->invokeMethod(QStringLiteral("output"), request);
    guard.check();
    self->output =
        output.is_number_unsigned() ? std::optional<uint64_t>(output.get<uint64_t>()) : std::nullopt;
    ffi = weak.lock();
    if (!ffi || self->destroying || self->textureId == -1)
        co_return;
    if (self->output && *self->output != 0)
        self->registerAddress(*ffi, *self->output);
    qDebug().noquote() << QStringLiteral("create gpu texture: peerId: %1 display:%2, textureId:%3, output:%4")
                              .arg(ffi->id())
                              .arg(self->display)
                              .arg(textOf(self->id), textOf(self->output));
}

void GpuTexture::registerAddress(FFI& bundle, uint64_t address)
{
    bundle.environment().platformFfi->registerGpuTexture(*sessionId, quint64(display), address);
    if (address != 0)
        m_registered = address;
    else
        m_registered.reset();
}

void GpuTexture::withdraw(FFI& bundle)
{
    if (!m_registered || !sessionId)
        return;
    registerAddress(bundle, 0);
    m_withdrawal =
        WithdrawalGate::start(bundle.environment().clock, bundle.environment().lifetimeOwner, kCloseDelay);
}

void GpuTexture::registerAgain(FFI& bundle)
{
    if (output && *output != 0 && sessionId && !destroying && textureId != -1)
        registerAddress(bundle, *output);
}

QCoro::Task<> GpuTexture::destroy(bool unregister, std::weak_ptr<FFI> weak)
{
    if (destroying || !support || !sessionId || textureId == -1)
        co_return;
    auto ffi = weak.lock();
    if (!ffi)
        co_return;
    const auto self = shared_from_this();
    destroying = true;
    LifetimeGuard guard(ffi->environment().lifetimeOwner);
    std::shared_ptr<WithdrawalGate> wait = m_withdrawal;
    if (unregister) {
        ffi->environment().platformFfi->registerGpuTexture(*sessionId, quint64(display), 0);
        m_registered.reset();
        wait = WithdrawalGate::start(ffi->environment().clock, ffi->environment().lifetimeOwner, kCloseDelay);
    }
    const QString peerId = ffi->id();
    ffi.reset();
    if (wait) {
        co_await WithdrawalGate::wait(wait);
        guard.check();
    }
    if (m_renderer) {
        const Json request{{"id", textureId}};
        co_await m_renderer->invokeMethod(QStringLiteral("unregisterTexture"), request);
        guard.check();
    }
    textureId = -1;
    destroying = false;
    qDebug().noquote() << QStringLiteral(
                              "destroy gpu texture: peerId: %1 display:%2, textureId:%3, output:%4")
                              .arg(peerId)
                              .arg(display)
                              .arg(textOf(id), textOf(output));
}
