/*
 * Turns the core's frame buffers into the image a view paints, then hands each buffer back. onRgba
 * wraps decodeAndUpdate, which decodes at the display's size and passes the result to
 * replaceImage; update enters there with a ready image. The first image after an empty state first
 * waits for the canvas and cursor to be set up, and later ones are swapped in directly. The bundle
 * is held weakly and looked up again around the waits, because it may close or change peer.
 */
#include "models/image_model.h"

#include "core/platform_ffi.h"
#include "generated_bridge/tavrix_impl.h"
#include "models/canvas_model.h"
#include "models/cursor_model.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/frame_decoder.h"
#include "models/pending_handler_log.h"

#include <QDebug>

#include <stdexcept>

ImageModel::ImageModel(std::weak_ptr<FFI> parent) : m_parent(std::move(parent))
{
    // The session ID is copied here, so it stays usable after the bundle has gone.
    const auto ffi = m_parent.lock();
    if (!ffi)
        throw std::logic_error("ImageModel needs its bundle while it is built");
    m_sessionId = ffi->sessionId();
}

void ImageModel::updateUserTextureRender()
{
    const auto ffi = m_parent.lock();
    if (!ffi)
        return;
    const bool use = ffi->environment().platformFfi->ffiBind().mainGetUseTextureRender();
    if (use == m_useTextureRender)
        return;
    m_useTextureRender = use;
    notifyObservers();
}

void ImageModel::setUseTextureRender(bool use)
{
    m_useTextureRender = use;
    notifyObservers();
}

QCoro::Task<> ImageModel::onRgba(int display, std::span<const uint8_t> buffer)
{
    // Captured now: the bundle may go while the update waits, and the frame is handed back regardless.
    const PlatformFFI* platform = nullptr;
    if (const auto ffi = m_parent.lock())
        platform = ffi->environment().platformFfi;
    const QUuid sessionId = m_sessionId;
    try {
        co_await decodeAndUpdate(display, buffer);
    } catch (const std::exception& error) {
        // Errors end here so that a frame that cannot be decoded still reaches nextRgba below.
        qDebug().noquote() << "onRgba error: " + QString::fromUtf8(error.what());
    }
    if (!platform)
        co_return;
    try {
        platform->nextRgba(sessionId, quint64(display));
    } catch (const std::exception& error) {
        qDebug().noquote() << "nextRgba failed: " + QString::fromUtf8(error.what());
    }
}

QCoro::Task<> ImageModel::decodeAndUpdate(int display, std::span<const uint8_t> buffer)
{
    const std::weak_ptr<FFI> weak = m_parent;
    auto ffi = weak.lock();
    const QString peerId = ffi ? ffi->id() : QString();
    int width = 0;
    int height = 0;
    if (ffi) {
        // Without a known rectangle for the display, the decoder is given 0 by 0.
        if (const auto rect = ffi->ffiModel().pi->getDisplayRect(display)) {
            width = int(rect->width());
            height = int(rect->height());
        }
    }
    ffi.reset();
    // Read before decoding, because the decoder is given m_image and may take its memory. Testing
    // afterwards could mistake a later frame for the first.
    const bool wasEmpty = !m_image;
    // The image being replaced lends its memory when nobody else holds it.
    std::optional<QImage> image = decodeFramePixels(buffer, width, height, &m_image);
    ffi = weak.lock();
    if (!ffi || ffi->closed() || ffi->id() != peerId)
        co_return; // closed or reused meanwhile
    ffi.reset();
    co_await replaceImage(std::move(image), wasEmpty);
}

QCoro::Task<> ImageModel::update(std::optional<QImage> image)
{
    const bool wasEmpty = !m_image;
    co_await replaceImage(std::move(image), wasEmpty);
}

QCoro::Task<> ImageModel::replaceImage(std::optional<QImage> image, bool wasEmpty)
{
    const std::weak_ptr<FFI> weak = m_parent;
    // A missing image skips the setup, so the next real image still counts as the first.
    if (wasEmpty && image) {
        // A first image waits on the core: a close (or a new peer) meanwhile drops it.
        QString peerId;
        if (const auto ffi = weak.lock())
            peerId = ffi->id();
        // Gives the bundle only while it is open and on the same peer. It is asked before each
        // step, as any of the waits can outlast the session.
        const auto open = [&weak, &peerId]() -> std::shared_ptr<FFI> {
            auto ffi = weak.lock();
            return ffi && !ffi->closed() && ffi->id() == peerId ? ffi : nullptr;
        };
        if (auto ffi = open()) {
            CanvasModel& canvas = ffi->canvasModel();
            ffi.reset();
            co_await canvas.updateViewStyle();
        }
        if (auto ffi = open()) {
            CanvasModel& canvas = ffi->canvasModel();
            ffi.reset();
            co_await canvas.updateScrollStyle();
        }
        if (auto ffi = open()) {
            CanvasModel& canvas = ffi->canvasModel();
            ffi.reset();
            co_await canvas.initializeEdgeScrollEdgeThickness();
        }
        auto ffi = open();
        if (!ffi)
            co_return;
        auto initializing = initializeCursorAndCanvas(std::move(ffi));
        co_await std::move(initializing);
        if (!open())
            co_return;
    }
    // Clearing the image this way tells no observer, as with disposeImage.
    const bool notify = image.has_value();
    m_image = std::move(image);
    if (notify)
        notifyObservers();
}
