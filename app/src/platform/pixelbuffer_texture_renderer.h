// The pixel-buffer texture renderer of a window, reached through the method channel
// "texture_rgba_renderer": textures the core draws frames into from its own thread, and the latest
// frame of each for the painter.
#pragma once

#include "platform/texture_method_channel.h"
#include "platform/texture_rgba_record.h"

#include <QImage>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// One per window instance; its methods and listeners run on the UI thread, except the records'
// `onRgba`, which the core calls from any thread. Each frame is copied once, into the texture's back
// buffer, which is then swapped with the front buffer under the texture's lock; a texture has at most
// one repaint notice pending. Closing a texture waits for a running `onRgba` to end, so the core must
// have withdrawn the record's address before (after that no call may come).
class PixelbufferTextureRenderer final : public TextureMethodChannel {
public:
    static constexpr char kChannelName[] = "texture_rgba_renderer";
    static constexpr int64_t kNoTexture = -1;
    using RepaintListener = std::function<void(int64_t textureId)>;

    PixelbufferTextureRenderer();
    ~PixelbufferTextureRenderer() override; // closes every texture
    PixelbufferTextureRenderer(const PixelbufferTextureRenderer&) = delete;
    PixelbufferTextureRenderer& operator=(const PixelbufferTextureRenderer&) = delete;

    // "createTexture" {"key"} -> id (-1 on failure), "getTexturePtr" {"key"} -> the record's address
    // (null for an unknown key), "closeTexture" {"key"} -> true when closed. Answered on a later turn.
    QCoro::Task<nlohmann::ordered_json> invokeMethod(QString method,
                                                     nlohmann::ordered_json arguments) override;

    // The same, answered at once.
    int64_t createTexture(int64_t key);
    std::optional<uintptr_t> texturePtr(int64_t key) const;
    bool closeTexture(int64_t key);

    // For the painter: the latest frame of a texture (RGBA bytes, Format_RGBA8888, read-only); a null
    // image before the first frame or for an unknown id. The image reads the renderer's buffer, which no
    // frame overwrites while an image of it lives (such a frame goes into a new buffer).
    QImage latestImage(int64_t textureId) const;
    // Frames received by a texture so far; 0 for an unknown id.
    uint64_t frameCount(int64_t textureId) const;
    // Told, on the UI thread, when a texture has a new frame; several frames may share one notice.
    void addRepaintListener(RepaintListener listener) { m_listeners.push_back(std::move(listener)); }
    int textureCount() const { return int(m_byKey.size()); }

private:
    struct Texture;
    static void onRgba(void* context, const uint8_t* rgba, int32_t width, int32_t height, int32_t stride);
    void deliverRepaint(int64_t textureId);
    Texture* find(int64_t textureId) const;

    QObject m_context; // queued repaint notices are delivered through it; they die with it
    std::map<int64_t, std::unique_ptr<Texture>> m_byKey; // UI thread only
    std::vector<RepaintListener> m_listeners;            // UI thread only
    int64_t m_nextId = 1;
};
