// The session canvas's view of one window: its frame's size and pixel ratio.
#pragma once

#include "models/session_window.h"

#include <QPointer>
#include <QWidget>

// Owned by the window instance; the frame is owned by the multi-window facility and may go first.
class FrameSessionWindow final : public SessionWindow {
public:
    explicit FrameSessionWindow(QWidget* frame) : m_frame(frame) {}

    QSizeF logicalSize() const override { return m_frame ? QSizeF(m_frame->size()) : QSizeF(0, 0); }
    double devicePixelRatio() const override { return m_frame ? m_frame->devicePixelRatioF() : 1.0; }
    double topSystemPadding() const override { return 0; }

private:
    QPointer<QWidget> m_frame;
};
