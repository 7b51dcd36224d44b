// The thin line along the top of the main window that Windows 10 does not draw for a window without a title
// bar.
#pragma once

#include <QWidget>

class StateGlobal;

// Draws the line; hidden while the window is maximised or in full screen.
class WindowBorderLine : public QWidget {
    Q_OBJECT
public:
    static constexpr double kLightHeight = 0.6;
    static constexpr double kDarkHeight = 0.2;

    WindowBorderLine(bool dark, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_dark = false;
};

// `child` unchanged except on Windows 10, where it gets the border line above it. Takes
// ownership of `child`; the returned widget follows `state` for as long as it exists.
QWidget* workaroundWindowBorder(bool isWin10, bool darkTheme, StateGlobal& state, QWidget* child);
