// The display textures of one session: per display shown, a pixel-buffer texture and a GPU texture
// registered with the core, and the texture id the painter shows.
#pragma once

#include "models/texture_control.h"

#include <qcoro/qcorotask.h>

#include <map>
#include <memory>

class FFI;
class GpuTexture;
class PixelbufferTexture;

// Owned by its FFI, holding it weakly; UI thread only. Texture creation completes on later turns (the
// renderers answer then), so a control shows -1 first; removing a display's textures does not wait for
// their destruction.
class TextureModel {
public:
    explicit TextureModel(std::weak_ptr<FFI> parent);
    ~TextureModel();

    // The display's control, made with its start values when missing.
    TextureControl& ensureControl(int display);
    const std::map<int, std::shared_ptr<TextureControl>>& controls() const { return m_controls; }
    const std::map<int, std::shared_ptr<PixelbufferTexture>>& pixelbufferTextures() const
    {
        return m_pixelbufferTextures;
    }
    const std::map<int, std::shared_ptr<GpuTexture>>& gpuTextures() const { return m_gpuTextures; }

    // Creates the textures of the displays shown (-1: all of the peer's) and, for one display,
    // removes the others'.
    void updateCurrentDisplay(int display);
    // The core renders that display into its GPU texture (or not); for a peer without several UI
    // sessions the display the user looks at follows.
    void setTextureType(int display, bool gpu);
    void setRgbaTextureId(int display, int64_t id);
    void setGpuTextureId(int display, int64_t id);

    // Destroys every texture (pixel-buffer ones first); with closeSession every registration is withdrawn
    // at once, and the textures close 100 ms later.
    QCoro::Task<> onRemotePageDispose(bool closeSession);
    QCoro::Task<> onViewCameraPageDispose(bool closeSession) { return onRemotePageDispose(closeSession); }

    // Before a tab is handed to another window (which keeps the core session): withdraws every
    // registration (address 0) now; the page's later disposal closes the textures no sooner than 100 ms
    // after this, without withdrawing again.
    void withdrawRegistrations();
    // The taking side, once the handed-over session's data has arrived: registers every texture again,
    // as the giving window's withdrawal may have come after this window's first registration.
    void registerAgain();

private:
    void createTextures(FFI& ffi, int display);
    void removeTextures(int display);

    std::weak_ptr<FFI> m_parent;
    std::map<int, std::shared_ptr<TextureControl>> m_controls;
    std::map<int, std::shared_ptr<PixelbufferTexture>> m_pixelbufferTextures;
    std::map<int, std::shared_ptr<GpuTexture>> m_gpuTextures;
};
