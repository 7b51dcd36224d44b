// The terminal emulator a terminal tab shows: output of the peer's terminal in, text for the peer out.
#pragma once

#include <QString>

#include <functional>

// Implementations: VtermEmulator (the real screen) and the tests' fakes. UI thread only.
// Lines are counted from the oldest scroll-back line (0) to the last row of the screen.
class Emulator {
public:
    virtual ~Emulator() = default;

    // Output of the peer's terminal. Answers to queries in it reach onOutput before this returns.
    virtual void write(const QString& text) = 0;
    // Pasted text, sent as the terminal's paste mode asks (bracketed when the peer turned that on).
    virtual void paste(const QString& text) = 0;
    virtual int columns() const = 0;
    virtual int rows() const = 0;

    virtual int lineCount() const = 0;
    // The text of the line's columns [from, to), wide characters once, trailing blanks kept.
    virtual QString lineText(int line, int from, int to) const = 0;
    // The line goes on from the line before it (the text wrapped there).
    virtual bool lineContinues(int line) const = 0;

    // Text for the peer: typed keys, pastes and the emulator's own answers.
    std::function<void(const QString& text)> onOutput;
    // Each new size, as columns, rows and the cell's width and height in whole pixels.
    std::function<void(int columns, int rows, int cellWidth, int cellHeight)> onResize;
};
