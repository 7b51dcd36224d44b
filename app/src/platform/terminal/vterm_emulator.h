// The emulator over libvterm: its screen, our scroll-back ring, key and paste encoding.
#pragma once

#include "platform/terminal/emulator.h"

#include <QColor>
#include <QKeyEvent>

#include <vterm.h>

#include <array>
#include <vector>

// Owns its VTerm. UI thread only. The peer never reaches the local clipboard or the window title:
// both are ignored.
class VtermEmulator final : public Emulator {
public:
    static constexpr int kScrollbackLines = 10000;
    static constexpr int kStartColumns = 80;
    static constexpr int kStartRows = 24;

    struct Palette {
        QColor foreground{0xCC, 0xCC, 0xCC};
        QColor background{0x1E, 0x1E, 0x1E};
        // Normal black … white, then the bright ones.
        std::array<QColor, 16> ansi{{
            {0x00, 0x00, 0x00},
            {0xCD, 0x31, 0x31},
            {0x0D, 0xBC, 0x79},
            {0xE5, 0xE5, 0x10},
            {0x24, 0x72, 0xC8},
            {0xBC, 0x3F, 0xBC},
            {0x11, 0xA8, 0xCD},
            {0xE5, 0xE5, 0xE5},
            {0x66, 0x66, 0x66},
            {0xF1, 0x4C, 0x4C},
            {0x23, 0xD1, 0x8B},
            {0xF5, 0xF5, 0x43},
            {0x3B, 0x8E, 0xEA},
            {0xD6, 0x70, 0xD6},
            {0x29, 0xB8, 0xDB},
            {0xFF, 0xFF, 0xFF},
        }};
    };

    VtermEmulator() : VtermEmulator(Palette{}) {}
    explicit VtermEmulator(Palette palette);
    ~VtermEmulator() override;
    VtermEmulator(const VtermEmulator&) = delete;
    VtermEmulator& operator=(const VtermEmulator&) = delete;

    void write(const QString& text) override;
    void writeBytes(const char* bytes, size_t size);
    void paste(const QString& text) override;
    int columns() const override { return m_columns; }
    int rows() const override { return m_rows; }
    int lineCount() const override { return scrollbackCount() + m_rows; }
    QString lineText(int line, int from, int to) const override;
    bool lineContinues(int line) const override;

    // A new size in cells (each at least 1) and the cell's pixels; reported through onResize.
    void resize(int columns, int rows, int cellWidth, int cellHeight);
    // Encodes a key press for the peer; false when the key means nothing to a terminal.
    bool sendKey(int key, Qt::KeyboardModifiers modifiers, const QString& text);

    int scrollbackCount() const { return static_cast<int>(m_scrollbackSize); }
    // The cell of a line (see Emulator); a blank cell outside the lines.
    VTermScreenCell cellAt(int line, int column) const;
    QColor foreground(const VTermScreenCell& cell) const;
    QColor background(const VTermScreenCell& cell) const; // invalid for the default background
    const Palette& palette() const { return m_palette; }
    // The cursor's line (see Emulator) and column, and whether it is shown.
    int cursorLine() const;
    int cursorColumn() const;
    bool cursorVisible() const { return m_cursorVisible; }

    // Something on the screen changed.
    std::function<void()> onDamage;

private:
    struct Line {
        std::vector<VTermScreenCell> cells;
    };

    static int damage(VTermRect rect, void* user);
    static int moveCursor(VTermPos pos, VTermPos oldPos, int visible, void* user);
    static int setTermProp(VTermProp prop, VTermValue* value, void* user);
    static int pushLine(int columns, const VTermScreenCell* cells, void* user);
    static int popLine(int columns, VTermScreenCell* cells, void* user);
    static void output(const char* bytes, size_t size, void* user);

    const Line& scrollbackLine(int index) const;
    void flushOutput();
    void changed();
    QColor toQColor(VTermColor color) const;

    Palette m_palette;
    VTerm* m_vt = nullptr;
    VTermScreen* m_screen = nullptr;
    VTermState* m_state = nullptr;
    int m_columns = kStartColumns;
    int m_rows = kStartRows;
    int m_cellWidth = 0;
    int m_cellHeight = 0;
    bool m_cursorVisible = true;
    std::string m_output; // collected during one input or key, then handed to onOutput

    std::vector<Line> m_scrollback; // a ring of kScrollbackLines, oldest at m_scrollbackHead
    size_t m_scrollbackHead = 0;
    size_t m_scrollbackSize = 0;
};
