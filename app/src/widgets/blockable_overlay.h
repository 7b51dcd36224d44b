// The overlay of a remote-desktop or camera page: the page at the bottom, above it a middle layer
// that catches the pointer while blocked, and the session's dialogs above both.
#pragma once

#include "platform/overlay.h"

#include <memory>

class BlockableOverlayState;

class BlockableOverlay : public Overlay {
    Q_OBJECT
public:
    // Takes ownership of `page`; carries the state's overlay key.
    BlockableOverlay(QWidget* page, std::shared_ptr<BlockableOverlayState> state, QWidget* parent = nullptr);

    QWidget* middleLayer() const { return m_middle; }

private:
    std::shared_ptr<BlockableOverlayState> m_state;
    QWidget* m_middle = nullptr; // owned by this overlay
};
