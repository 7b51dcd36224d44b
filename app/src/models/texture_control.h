// The texture ids shown for one display: the painter shows `textureId`.
#pragma once

#include "common/observable.h"

#include <cstdint>

// Owned by the TextureModel; UI thread only. `textureId` is `gpuTextureId` while the core renders into
// the GPU texture, else `rgbaTextureId`; each setter restores that.
class TextureControl {
public:
    static constexpr int64_t kNone = -1;

    Observable<int64_t> textureId{kNone};
    int64_t rgbaTextureId = kNone;
    int64_t gpuTextureId = kNone;
    bool isGpuTexture = false;

    void setTextureType(bool gpu)
    {
        isGpuTexture = gpu;
        textureId.set(gpu ? gpuTextureId : rgbaTextureId);
    }
    void setRgbaTextureId(int64_t id)
    {
        rgbaTextureId = id;
        textureId.set(isGpuTexture ? gpuTextureId : id);
    }
    void setGpuTextureId(int64_t id)
    {
        gpuTextureId = id;
        textureId.set(isGpuTexture ? id : rgbaTextureId);
    }
};
