// The paintable image of a session's current frame.
#pragma once

#include "models/change_notifier.h"

#include <QImage>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class FFI;

// Owned by its FFI (held weakly here); UI thread only. Holds at most one image: each new one replaces
// the old. Notifies its observers when an image is set and when the texture choice is set.
class ImageModel : public ChangeNotifier {
public:
    using FirstImageCallback = std::function<void(const QString& peerId)>;

    // Takes the session id from the parent, which must be alive.
    explicit ImageModel(std::weak_ptr<FFI> parent);

    const std::optional<QImage>& image() const { return m_image; }
    QUuid sessionId() const { return m_sessionId; }
    bool useTextureRender() const { return m_useTextureRender; }

    void addCallbackOnFirstImage(FirstImageCallback callback)
    {
        m_callbacksOnFirstImage.push_back(std::move(callback));
    }
    const std::vector<FirstImageCallback>& callbacksOnFirstImage() const { return m_callbacksOnFirstImage; }
    void clearCallbacksOnFirstImage() { m_callbacksOnFirstImage.clear(); }

    // From the core's choice; notifies only on a change.
    void updateUserTextureRender();
    // Notifies whether or not the value changed.
    void setUseTextureRender(bool use);

    // Decodes the frame and always ends by handing the buffer back with nextRgba; never throws.
    QCoro::Task<> onRgba(int display, std::span<const uint8_t> buffer);
    // Decodes at the display's size from the peer information; a result that arrives after the
    // bundle closed or moved to another peer is discarded.
    QCoro::Task<> decodeAndUpdate(int display, std::span<const uint8_t> buffer);
    QCoro::Task<> update(std::optional<QImage> image);
    // Drops the image without notifying.
    void disposeImage() { m_image.reset(); }

private:
    // The first-image steps run when the model was empty before this frame.
    QCoro::Task<> replaceImage(std::optional<QImage> image, bool wasEmpty);

    std::weak_ptr<FFI> m_parent;
    std::optional<QImage> m_image;
    QUuid m_sessionId;
    bool m_useTextureRender = false;
    std::vector<FirstImageCallback> m_callbacksOnFirstImage;
};
