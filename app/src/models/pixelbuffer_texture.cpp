/*
 * Makes, registers and closes one display's texture by awaiting calls to the window's renderer.
 * create() takes the key at once and leaves the rest to finishCreate, which gets first the texture
 * id and then the address. While it waits the bundle may go or a destroy may begin, so it tests
 * for both after each answer. Once destroyed() has put the key back to -1, destroy and
 * registerAgain do nothing.
 */
#include "models/pixelbuffer_texture.h"

#include "common/lifetime_guard.h"
#include "core/platform_ffi.h"
#include "generated_bridge/tavrix_impl.h"
#include "models/ffi.h"
#include "models/texture_model.h"
#include "platform/texture_method_channel.h"
#include "utils/detached_task.h"

#include <QDebug>

using Json = nlohmann::ordered_json;

void PixelbufferTexture::create(int display, const QUuid& sessionId, const std::shared_ptr<FFI>& bundle)
{
    this->display = display;
    textureKey = bundle->environment().platformFfi->ffiBind().getNextTextureKey();
    this->sessionId = sessionId;
    if (!m_renderer) {
        qDebug().noquote() << "create pixelbuffer texture: the window has no texture renderer";
        return;
    }
    // shared_from_this needs an object already held by a shared pointer; the task's share keeps
    // the texture alive until the renderer has answered.
    runDetached(finishCreate(shared_from_this(), bundle), QStringLiteral("create pixelbuffer texture"));
}

QCoro::Task<> PixelbufferTexture::finishCreate(std::shared_ptr<PixelbufferTexture> self,
                                               std::weak_ptr<FFI> weak)
{
    auto ffi = weak.lock();
    if (!ffi)
        co_return;
    LifetimeGuard guard(ffi->environment().lifetimeOwner);
    // The strong reference is dropped before waiting, so a slow answer does not keep the bundle
    // alive; lock() tells afterwards whether it still exists.
    ffi.reset();
    const Json key{{"key", self->textureKey}};
    const Json answer = co_await self->m_renderer->invokeMethod(QStringLiteral("createTexture"), key);
    guard.check();
    // An answer that is not an integer counts as -1, a failed creation.
    const int64_t id = answer.is_number_integer() ? answer.get<int64_t>() : -1;
    self->textureId = id;
    // A destroy that began meanwhile owns the texture now: nothing is shown or registered any more.
    if (id == -1 || self->destroying || self->textureKey == -1)
        co_return;
    ffi = weak.lock();
    if (!ffi)
        co_return;
    ffi->textureModel().setRgbaTextureId(self->display, id);
    ffi.reset();
    const Json pointer = co_await self->m_renderer->invokeMethod(QStringLiteral("getTexturePtr"), key);
    guard.check();
    ffi = weak.lock();
    if (!ffi || self->destroying || self->textureKey == -1)
        co_return;
    // The address must be an unsigned, nonzero number. Otherwise m_address stays empty and
    // registerAgain has nothing to register.
    if (!pointer.is_number_unsigned() || pointer.get<uint64_t>() == 0) {
        qDebug().noquote()
            << QStringLiteral("create pixelbuffer texture: no address for key %1").arg(self->textureKey);
        co_return;
    }
    self->m_address = pointer.get<uint64_t>();
    self->registerAddress(*ffi, *self->m_address);
    qDebug().noquote()
        << QStringLiteral("create pixelbuffer texture: peerId: %1 display:%2, textureId:%3, texturePtr:%4")
               .arg(ffi->id())
               .arg(self->display)
               .arg(id)
               .arg(*self->m_address);
}

void PixelbufferTexture::registerWithCore(FFI& bundle, uint64_t address)
{
    bundle.environment().platformFfi->registerPixelbufferTexture(*sessionId, quint64(display), address);
}

void PixelbufferTexture::registerAgain(FFI& bundle)
{
    // Before the address is known nothing is done here, since finishCreate registers it on
    // arrival.
    if (m_address && sessionId && !destroying && textureKey != -1)
        registerAddress(bundle, *m_address);
}

QCoro::Task<> PixelbufferTexture::destroy(bool unregister, std::weak_ptr<FFI> weak)
{
    // A second call during a running destroy returns at once, without waiting for the first to
    // finish.
    if (destroying || textureKey == -1 || !sessionId)
        co_return;
    co_await destroySequence(shared_from_this(), unregister, std::move(weak));
}

QCoro::Task<> PixelbufferTexture::closeInRenderer()
{
    const Json key{{"key", textureKey}};
    const Json closed = co_await m_renderer->invokeMethod(QStringLiteral("closeTexture"), key);
    // Any answer but true is only logged; it is not passed on as an error.
    if (closed != true)
        qDebug().noquote() << QStringLiteral("closeTexture of key %1 answered %2")
                                  .arg(textureKey)
                                  .arg(QString::fromStdString(closed.dump()));
}

void PixelbufferTexture::destroyed(const QString& peerId)
{
    textureKey = -1;
    qDebug().noquote() << QStringLiteral("destroy pixelbuffer texture: peerId: %1 display:%2, textureId:%3")
                              .arg(peerId)
                              .arg(display)
                              .arg(textureId.value_or(-1));
}
