// Display textures of one session: the members the bundle calls.
#pragma once

#include "models/pending_handler_log.h"

#include <memory>

class FFI;

class TextureModel {
public:
    explicit TextureModel(std::weak_ptr<FFI> parent) : m_parent(std::move(parent)) {}

    int currentDisplay() const { return m_currentDisplay; }
    void updateCurrentDisplay(int display) { m_currentDisplay = display; }
    void setTextureType(int /*display*/, bool /*gpu*/)
    {
        logPendingHandler("TextureModel", "setTextureType");
    }

private:
    std::weak_ptr<FFI> m_parent;
    int m_currentDisplay = 0;
};
