// The view of a VtermEmulator: sizes the emulator to its space, paints its screen and scroll-back,
// selects with the mouse and hands keys to the emulator.
#pragma once

#include "platform/terminal/terminal_controller.h"

#include <QColor>
#include <QFont>
#include <QMarginsF>
#include <QWidget>

#include <functional>

class VtermEmulator;

// Not owner of the emulator or controller (the terminal's model holds them; both outlive the view).
// UI thread only. Repaints are coalesced: every change of the screen asks for one update.
class TerminalView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFontPixelSize = 13;
    static constexpr double kLineHeight = 1.2;
    static constexpr double kBackgroundOpacity = 0.7;
    static constexpr int kWheelLines = 3;

    TerminalView(VtermEmulator& emulator, TerminalController& controller, QWidget* parent = nullptr);
    ~TerminalView() override;

    void setPadding(const QMarginsF& padding);
    QMarginsF padding() const { return m_padding; }
    // Whether the view can take the keyboard focus.
    void setFocusable(bool focusable);
    bool focusable() const { return focusPolicy() != Qt::NoFocus; }
    void setPageBackground(const QColor& color);
    int cellWidth() const { return m_cellWidth; }
    int cellHeight() const { return m_cellHeight; }
    // Lines scrolled back from the bottom (0: the screen is shown).
    int scrollOffset() const { return m_scrollOffset; }

    // Pressing the secondary button.
    std::function<void()> onSecondaryTap;
    // After each paint.
    std::function<void()> onPainted;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void relayout();
    TerminalController::Point pointAt(const QPointF& position) const;
    int firstShownLine() const;

    VtermEmulator& m_emulator;        // not owned
    TerminalController& m_controller; // not owned
    QFont m_font;
    int m_cellWidth = 1;
    int m_cellHeight = 1;
    int m_ascent = 0;
    QMarginsF m_padding{5, 2, 5, 2};
    QColor m_pageBackground{0x1E, 0x1E, 0x1E};
    int m_scrollOffset = 0;
    bool m_selecting = false;
    TerminalController::Point m_anchor;
};
