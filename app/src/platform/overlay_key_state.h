// Names the overlay that receives a dialog manager's dialogs. A fresh key names no overlay until
// an overlay carrying it is made (see Overlay users such as BlockableOverlay).
#pragma once

#include "platform/overlay.h"

#include <QPointer>

class OverlayKeyState {
public:
    virtual ~OverlayKeyState() = default;

    // The overlay that carries this key; null while none does (or after it is gone).
    Overlay* overlay() const { return m_overlay; }
    void attach(Overlay* overlay) { m_overlay = overlay; }

private:
    QPointer<Overlay> m_overlay;
};
