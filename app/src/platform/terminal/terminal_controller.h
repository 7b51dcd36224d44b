// The selection over an emulator's lines.
#pragma once

#include <QString>

#include <optional>

class Emulator;

// One per terminal, beside its emulator. UI thread only.
class TerminalController {
public:
    struct Point {
        int line = 0;
        int column = 0;
        bool operator==(const Point&) const = default;
        auto operator<=>(const Point&) const = default;
    };

    // From `anchor` to `extent`, either way round; the cell at the later end is included.
    void setSelection(Point anchor, Point extent);
    void clearSelection() { m_selection.reset(); }
    bool hasSelection() const { return m_selection.has_value(); }
    bool isSelected(int line, int column) const;
    // The selected text: lines joined by "\n" except where a line wrapped, trailing blanks dropped.
    QString selectedText(const Emulator& emulator) const;

private:
    std::optional<std::pair<Point, Point>> m_selection; // ordered
};
