/*
 * Takes RGBA frames through a plain callback and offers the newest one as a QImage that shares the
 * pixels. createTexture makes a texture, and texturePtr gives out the address of its record,
 * through which the writer calls onRgba. That call copies the frame into the back buffer, swaps it
 * to the front and queues a notice, which deliverRepaint turns into listener calls. latestImage
 * then wraps the front buffer and counts as its reader until the last copy of the image is gone.
 * The writer must have stopped using the address before closeTexture frees the record.
 */
#include "platform/pixelbuffer_texture_renderer.h"

#include "common/frame_copy.h"

#include <QDebug>
#include <QMetaObject>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <cstring>

namespace {
// Held around posting a repaint notice and taken first by the notice: Qt's own hand-over of queued
// calls happens inside Qt, where a thread-sanitized build of ours cannot see it; this one it sees.
std::mutex g_noticeHandOver;

// One frame's pixels, rows packed. The painter's images count as readers; the writer never writes into
// a buffer that has one.
struct FrameBuffer {
    // The width is widened before multiplying, so the product is not computed in 32-bit int; 1920
    // x 1080 takes 8,294,400 bytes. They start uninitialized, as the frame copy overwrites them
    // all.
    FrameBuffer(int32_t width, int32_t height)
        : width(width), height(height),
          bytes(std::make_unique_for_overwrite<uchar[]>(size_t(width) * height * 4))
    {
    }
    const int32_t width;
    const int32_t height;
    std::unique_ptr<uchar[]> bytes;
    std::atomic<int> readers{0};
};

} // namespace

// The record's context points back at this object, so it has to stay at one heap address while it
// is registered. A writer takes `writing` first and `frameLock` inside it; painters take only
// `frameLock`, so they wait for a swap but not for a whole frame copy.
struct PixelbufferTextureRenderer::Texture {
    TextureRgbaRecord record{};
    PixelbufferTextureRenderer* owner = nullptr; // not owned
    int64_t id = kNoTexture;
    int64_t key = 0;
    std::mutex writing;                // held by a running onRgba; guards `back` and `closed`
    std::shared_ptr<FrameBuffer> back; // the next frame is copied here
    mutable std::mutex frameLock;      // guards `front` and `frames`
    std::shared_ptr<FrameBuffer> front;
    uint64_t frames = 0;
    // True from the posting of a notice until its delivery, so frames arriving in between share
    // that notice.
    std::atomic<bool> repaintPending{false};
    bool closed = false;
};

PixelbufferTextureRenderer::PixelbufferTextureRenderer() = default;

PixelbufferTextureRenderer::~PixelbufferTextureRenderer()
{
    // closeTexture erases the entry, so the loop starts from begin() each time instead of
    // advancing an iterator that is no longer valid.
    while (!m_byKey.empty())
        closeTexture(m_byKey.begin()->first);
}

QCoro::Task<nlohmann::ordered_json> PixelbufferTextureRenderer::invokeMethod(QString method,
                                                                             nlohmann::ordered_json arguments)
{
    nlohmann::ordered_json answer = nullptr;
    const auto keyIt = arguments.is_object() ? arguments.find("key") : arguments.end();
    // A fractional number such as 3.0 does not count as an integer key. Without a key each known
    // method still gets its usual failure answer: kNoTexture, false or null.
    const bool hasKey = keyIt != arguments.end() && keyIt->is_number_integer();
    const int64_t key = hasKey ? keyIt->get<int64_t>() : 0;
    if (!hasKey) {
        qWarning().noquote() << "texture_rgba_renderer: " + method + " without an integer \"key\"";
        if (method == QLatin1String("createTexture"))
            answer = kNoTexture;
        else if (method == QLatin1String("closeTexture"))
            answer = false;
    } else if (method == QLatin1String("createTexture")) {
        answer = createTexture(key);
    } else if (method == QLatin1String("getTexturePtr")) {
        if (const auto address = texturePtr(key))
            answer = uint64_t(*address);
    } else if (method == QLatin1String("closeTexture")) {
        answer = closeTexture(key);
    } else {
        qWarning().noquote() << "texture_rgba_renderer: unknown method " + method;
    }
    // Nothing of this object is touched after the wait.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    co_return answer;
}

int64_t PixelbufferTextureRenderer::createTexture(int64_t key)
{
    // The texture already registered stays untouched, so an address given out for it remains
    // valid.
    if (m_byKey.contains(key)) {
        qWarning().noquote()
            << QStringLiteral("texture_rgba_renderer: key %1 has a texture already").arg(key);
        return kNoTexture;
    }
    auto texture = std::make_unique<Texture>();
    texture->record.size = sizeof(TextureRgbaRecord);
    texture->record.context = texture.get();
    texture->record.onRgba = &PixelbufferTextureRenderer::onRgba;
    texture->owner = this;
    // Ids are not reused, so a late notice for a closed texture finds nothing, even if its key has
    // been taken again.
    texture->id = m_nextId++;
    texture->key = key;
    const int64_t id = texture->id;
    m_byKey.emplace(key, std::move(texture));
    return id;
}

std::optional<uintptr_t> PixelbufferTextureRenderer::texturePtr(int64_t key) const
{
    const auto it = m_byKey.find(key);
    if (it == m_byKey.end()) {
        qWarning().noquote() << QStringLiteral("texture_rgba_renderer: no texture of key %1").arg(key);
        return std::nullopt;
    }
    // Valid until closeTexture erases this key.
    return reinterpret_cast<uintptr_t>(&it->second->record);
}

bool PixelbufferTextureRenderer::closeTexture(int64_t key)
{
    const auto it = m_byKey.find(key);
    if (it == m_byKey.end()) {
        qWarning().noquote()
            << QStringLiteral("texture_rgba_renderer: no texture of key %1 to close").arg(key);
        return false;
    }
    {
        // Waits for a running onRgba; a later one (the core ignoring the withdrawal) finds it closed
        // only while the record still exists, so the address must be withdrawn first.
        std::lock_guard lock(it->second->writing);
        it->second->closed = true;
    }
    // Erased only after the lock is released, because the mutex is part of the texture being
    // destroyed. Images still in use keep their pixels through their own share of the buffer.
    m_byKey.erase(it);
    return true;
}

PixelbufferTextureRenderer::Texture* PixelbufferTextureRenderer::find(int64_t textureId) const
{
    for (const auto& [key, texture] : m_byKey) {
        if (texture->id == textureId)
            return texture.get();
    }
    return nullptr;
}

QImage PixelbufferTextureRenderer::latestImage(int64_t textureId) const
{
    const Texture* texture = find(textureId);
    if (!texture)
        return {};
    std::lock_guard lock(texture->frameLock);
    if (!texture->front)
        return {};
    const std::shared_ptr<FrameBuffer>& front = texture->front;
    // Counted while `frameLock` is held: a swap needs the same lock, so the writer cannot get this
    // buffer as its back buffer without seeing the reader.
    front->readers.fetch_add(1, std::memory_order_relaxed);
    // Read-only over the buffer; the last copy of the image lets the buffer go.
    auto* held = new std::shared_ptr<FrameBuffer>(front);
    return QImage(
        static_cast<const uchar*>(front->bytes.get()), front->width, front->height, front->width * 4,
        QImage::Format_RGBA8888,
        [](void* info) {
            // Runs when the last copy of the image goes, on whichever thread that is. The release
            // pairs with the acquire load in onRgba, so the painter's reads are finished before
            // the writer reuses the bytes.
            auto* buffer = static_cast<std::shared_ptr<FrameBuffer>*>(info);
            (*buffer)->readers.fetch_sub(1, std::memory_order_release);
            delete buffer;
        },
        held);
}

uint64_t PixelbufferTextureRenderer::frameCount(int64_t textureId) const
{
    const Texture* texture = find(textureId);
    if (!texture)
        return 0;
    std::lock_guard lock(texture->frameLock);
    return texture->frames;
}

void PixelbufferTextureRenderer::onRgba(void* context, const uint8_t* rgba, int32_t width, int32_t height,
                                        int32_t stride)
{
    auto* texture = static_cast<Texture*>(context);
    if (!texture)
        return;
    // Compared in 64 bits, as width * 4 could overflow an int32. For a width of 100, a stride of
    // 399 is dropped, 400 is packed and 448 is accepted with its padding skipped.
    if (!rgba || width <= 0 || height <= 0 || int64_t(stride) < int64_t(width) * 4) {
        qWarning().noquote() << QStringLiteral(
                                    "texture_rgba_renderer: frame dropped (data %1, %2 x %3, stride %4)")
                                    .arg(rgba ? "set" : "null")
                                    .arg(width)
                                    .arg(height)
                                    .arg(stride);
        return;
    }
    {
        std::lock_guard lock(texture->writing);
        if (texture->closed)
            return;
        std::shared_ptr<FrameBuffer>& back = texture->back;
        // A fresh buffer is needed for the first frame, after a size change, or while an image
        // still reads the old one, which then lives on through that image. After a size change the
        // first two frames each allocate, since the old front buffer comes round as the back one.
        if (!back || back->width != width || back->height != height ||
            back->readers.load(std::memory_order_acquire) != 0) {
            try {
                back = std::make_shared<FrameBuffer>(width, height);
            } catch (const std::bad_alloc&) {
                // Gives up the old buffer so that its memory may help the next attempt; the front
                // buffer still shows the last good frame.
                back.reset();
                qWarning().noquote() << QStringLiteral("texture_rgba_renderer: no memory for a %1 x %2 frame")
                                            .arg(width)
                                            .arg(height);
                return;
            }
        }
        // Copied before `frameLock` is taken, so painters can fetch the previous frame meanwhile.
        copyFrameRows(back->bytes.get(), rgba, size_t(width) * 4, size_t(stride), size_t(height));
        {
            std::lock_guard frame(texture->frameLock);
            std::swap(texture->front, texture->back);
            ++texture->frames;
        }
        // Still under `writing`: the texture cannot be closed meanwhile.
        if (!texture->repaintPending.exchange(true)) {
            // No notice was waiting, so one is posted. Three frames arriving before the event loop
            // turns raise the count by three but post a single notice.
            PixelbufferTextureRenderer* owner = texture->owner;
            // The notice carries the id, not the pointer, because the texture may be closed before
            // it runs.
            const int64_t id = texture->id;
            std::lock_guard handOver(g_noticeHandOver);
            QMetaObject::invokeMethod(
                &owner->m_context,
                [owner, id] {
                    {
                        // Released at once, so the lock is not held while listeners run.
                        std::lock_guard taken(g_noticeHandOver);
                    }
                    owner->deliverRepaint(id);
                },
                Qt::QueuedConnection);
        }
    }
}

void PixelbufferTextureRenderer::deliverRepaint(int64_t textureId)
{
    Texture* texture = find(textureId);
    if (!texture)
        return;
    // Cleared before the listeners run: a frame that arrives while they do then posts its own
    // notice, where clearing afterwards could lose it.
    texture->repaintPending.store(false);
    // Iterating over a copy lets a listener change the list while it is being called.
    const auto listeners = m_listeners;
    for (const auto& listener : listeners)
        listener(textureId);
}
