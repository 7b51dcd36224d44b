/*
 * Keeps one selection as an ordered pair of points and reads its text from the emulator line by
 * line, joining wrapped lines again.
 */
#include "platform/terminal/terminal_controller.h"

#include "platform/terminal/emulator.h"

#include <algorithm>

void TerminalController::setSelection(Point anchor, Point extent)
{
    m_selection = std::minmax(anchor, extent);
}

bool TerminalController::isSelected(int line, int column) const
{
    if (!m_selection)
        return false;
    const Point point{line, column};
    return m_selection->first <= point && point <= m_selection->second;
}

QString TerminalController::selectedText(const Emulator& emulator) const
{
    if (!m_selection)
        return {};
    const auto [start, end] = *m_selection;
    const int columns = emulator.columns();
    const int last = std::min(end.line, emulator.lineCount() - 1);
    QString text;
    for (int line = std::max(start.line, 0); line <= last; ++line) {
        const int from = line == start.line ? start.column : 0;
        // The end column is selected, but lineText's `to` is exclusive, hence the + 1.
        const int to = line == end.line ? std::min(end.column + 1, columns) : columns;
        QString part = emulator.lineText(line, from, to);
        const bool wrapsOn = line < last && emulator.lineContinues(line + 1);
        if (!wrapsOn) {
            // Blanks before a wrap stay, as the text runs on.
            while (part.endsWith(QLatin1Char(' ')))
                part.chop(1);
        }
        text += part;
        if (line < last && !wrapsOn)
            text += QLatin1Char('\n');
    }
    return text;
}
