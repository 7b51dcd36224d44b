/*
 * Turns the emulator's cells into pixels and the user's input into emulator calls. The widget's
 * size and padding give the grid that relayout passes to the emulator; the emulator's onDamage
 * asks for a repaint, and paintEvent then reads the cells back one by one. Lines are numbered over
 * scroll-back and screen together, and painting, mouse positions and the controller's selection
 * share that numbering, so m_scrollOffset alone decides which lines are shown. A key the emulator
 * takes brings the view back to the bottom.
 */
#include "platform/terminal/terminal_view.h"

#include "platform/terminal/vterm_emulator.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

namespace {

// Fills the cursor block and selected cells alike; an alpha of 170 out of 255 lets what lies
// beneath show through.
const QColor kCursorColor(0xAE, 0xAF, 0xAD, 170);

QStringList fontFamilies()
{
    return {QStringLiteral("monospace"),
            QStringLiteral("Menlo"),
            QStringLiteral("Monaco"),
            QStringLiteral("Consolas"),
            QStringLiteral("Liberation Mono"),
            QStringLiteral("Courier New"),
            QStringLiteral("Noto Sans Mono CJK SC"),
            QStringLiteral("Noto Sans Mono CJK TC"),
            QStringLiteral("Noto Sans Mono CJK KR"),
            QStringLiteral("Noto Sans Mono CJK JP"),
            QStringLiteral("Noto Sans Mono CJK HK"),
            QStringLiteral("Noto Color Emoji"),
            QStringLiteral("Noto Sans Symbols"),
            QStringLiteral("sans-serif")};
}

// What one run of cells shares.
struct RunStyle {
    QColor fg;
    QColor bg;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    // Part of the style so that a run ends at the selection's edge.
    bool selected = false;
    bool operator==(const RunStyle&) const = default;
};

} // namespace

TerminalView::TerminalView(VtermEmulator& emulator, TerminalController& controller, QWidget* parent)
    : QWidget(parent), m_emulator(emulator), m_controller(controller)
{
    setObjectName(QStringLiteral("terminalView"));
    // Qt does not clear the widget before a paint, so paintEvent has to cover the whole rectangle
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::IBeamCursor);
    m_font.setFamilies(fontFamilies());
    m_font.setStyleHint(QFont::Monospace);
    m_font.setPixelSize(kFontPixelSize);
    m_font.setKerning(false);
    const QFontMetricsF metrics(m_font);
    const double advance = metrics.horizontalAdvance(QLatin1Char('M'));
    // An advance of 7.8 pixels gives a cell of 8 and a letter spacing of 0.2.
    m_cellWidth = std::max(1, int(std::lround(advance)));
    // Whole-pixel cells: the letter spacing makes every advance exactly one cell.
    m_font.setLetterSpacing(QFont::AbsoluteSpacing, m_cellWidth - advance);
    m_cellHeight = std::max(1, int(std::lround(kFontPixelSize * kLineHeight)));
    // Baseline within a cell, with the font's height centred: a 16-pixel cell, a height of 15 and
    // an ascent of 12 give 0.5 + 12, rounded to 13.
    m_ascent = int(std::lround((m_cellHeight - metrics.height()) / 2 + metrics.ascent()));
    // The scroll-back shrinks when the emulator takes lines back onto the screen; an offset left
    // larger than it would make firstShownLine negative.
    emulator.onDamage = [this] {
        if (m_scrollOffset > m_emulator.scrollbackCount())
            m_scrollOffset = m_emulator.scrollbackCount();
        update();
    };
}

TerminalView::~TerminalView()
{
    // The handler captures `this` and the emulator lives on, so its next change would otherwise
    // call into a destroyed widget.
    m_emulator.onDamage = nullptr;
}

void TerminalView::setPadding(const QMarginsF& padding)
{
    if (padding == m_padding)
        return;
    m_padding = padding;
    relayout();
    update();
}

void TerminalView::setFocusable(bool focusable)
{
    setFocusPolicy(focusable ? Qt::StrongFocus : Qt::NoFocus);
}

void TerminalView::setPageBackground(const QColor& color)
{
    m_pageBackground = color;
    update();
}

void TerminalView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void TerminalView::relayout()
{
    const double width = this->width() - m_padding.left() - m_padding.right();
    const double height = this->height() - m_padding.top() - m_padding.bottom();
    // Only whole cells count: 815 pixels less 10 of padding, at 8 a cell, give 100 columns and 5
    // pixels left over.
    const int columns = int(std::floor(width / m_cellWidth));
    const int rows = int(std::floor(height / m_cellHeight));
    // With no room for a single cell the emulator keeps its last size, so the peer is not told of
    // a useless one.
    if (columns < 1 || rows < 1)
        return;
    m_emulator.resize(columns, rows, m_cellWidth, m_cellHeight);
}

int TerminalView::firstShownLine() const
{
    return m_emulator.scrollbackCount() - m_scrollOffset;
}

void TerminalView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_pageBackground);
    QColor background = m_emulator.palette().background;
    background.setAlphaF(kBackgroundOpacity);
    painter.fillRect(rect(), background);
    painter.setFont(m_font);

    const int first = firstShownLine();
    const int columns = m_emulator.columns();
    const double left = m_padding.left();
    QString text;
    text.reserve(columns * 2);
    for (int row = 0; row < m_emulator.rows(); ++row) {
        const int line = first + row;
        const double top = m_padding.top() + row * m_cellHeight;
        int column = 0;
        while (column < columns) {
            // One run: cells of one style; a wide character is a run of its own.
            const int start = column;
            RunStyle style;
            text.clear();
            int runWidth = 0;
            while (column < columns) {
                const VTermScreenCell cell = m_emulator.cellAt(line, column);
                RunStyle cellStyle{m_emulator.foreground(cell),
                                   m_emulator.background(cell),
                                   cell.attrs.bold != 0,
                                   cell.attrs.italic != 0,
                                   cell.attrs.underline != 0,
                                   cell.attrs.strike != 0,
                                   m_controller.isSelected(line, column)};
                const int width = cell.chars[0] == uint32_t(-1) ? 1 : std::max<int>(1, cell.width);
                // Only a later cell can end the run here; the first is always taken, so each pass
                // moves on. Two plain cells followed by a wide one give a run of width 2, then
                // another of width 2 for the wide character alone.
                if (column > start && (!(cellStyle == style) || width > 1))
                    break;
                style = cellStyle;
                // Empty cells and the right half of a wide character become a space, which keeps
                // the following characters in their columns.
                if (cell.chars[0] == 0 || cell.chars[0] == uint32_t(-1)) {
                    text += QLatin1Char(' ');
                } else {
                    // A cell holds a base character and its combining marks, ended by a zero
                    // unless the array is full.
                    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i)
                        text += QString::fromUcs4(reinterpret_cast<const char32_t*>(&cell.chars[i]), 1);
                }
                column += width;
                runWidth += width;
                if (width > 1)
                    break;
            }
            const QRectF cells(left + start * m_cellWidth, top, runWidth * m_cellWidth, m_cellHeight);
            // An invalid colour stands for the default background: the translucent fill made above
            // stays visible.
            if (style.bg.isValid())
                painter.fillRect(cells, style.bg);
            if (style.selected)
                painter.fillRect(cells, kCursorColor);
            if (!text.trimmed().isEmpty()) {
                QFont font = m_font;
                font.setBold(style.bold);
                font.setItalic(style.italic);
                font.setUnderline(style.underline);
                font.setStrikeOut(style.strike);
                painter.setFont(font);
                painter.setPen(style.fg);
                painter.drawText(QPointF(cells.left(), top + m_ascent), text);
            }
        }
    }
    // The cursor belongs to the live screen, so it is left out while scrolled back.
    if (m_scrollOffset == 0 && m_emulator.cursorVisible()) {
        const int row = m_emulator.cursorLine() - first;
        painter.fillRect(QRectF(left + m_emulator.cursorColumn() * m_cellWidth,
                                m_padding.top() + row * m_cellHeight, m_cellWidth, m_cellHeight),
                         kCursorColor);
    }
    // Ended before the callback, so that onPainted runs with no painter active on the widget.
    painter.end();
    if (onPainted)
        onPainted();
}

void TerminalView::keyPressEvent(QKeyEvent* event)
{
    if (m_emulator.sendKey(event->key(), event->modifiers(), event->text())) {
        m_scrollOffset = 0;
        update();
        event->accept();
        return;
    }
    // The base class ignores the key, which lets it travel on to the parent widget.
    QWidget::keyPressEvent(event);
}

bool TerminalView::focusNextPrevChild(bool)
{
    // On false, QWidget hands Tab and Backtab to keyPressEvent instead of moving the focus.
    return false; // Tab belongs to the terminal
}

TerminalController::Point TerminalView::pointAt(const QPointF& position) const
{
    // Clamped, so a drag beyond the widget selects up to the nearest edge cell.
    const int row = std::clamp(int(std::floor((position.y() - m_padding.top()) / m_cellHeight)), 0,
                               m_emulator.rows() - 1);
    const int column = std::clamp(int(std::floor((position.x() - m_padding.left()) / m_cellWidth)), 0,
                                  m_emulator.columns() - 1);
    return {firstShownLine() + row, column};
}

void TerminalView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        if (onSecondaryTap)
            onSecondaryTap();
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        if (focusable())
            setFocus(Qt::MouseFocusReason);
        m_selecting = true;
        // Kept as a line number rather than a screen row, so wheel scrolling during a drag does
        // not move the anchor.
        m_anchor = pointAt(event->position());
        m_controller.clearSelection();
        update();
    }
    event->accept();
}

void TerminalView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_selecting)
        return;
    m_controller.setSelection(m_anchor, pointAt(event->position()));
    update();
}

void TerminalView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_selecting = false;
}

void TerminalView::wheelEvent(QWheelEvent* event)
{
    const int notches = event->angleDelta().y() / 120;
    // A notch is 120 units: a delta of 240 scrolls back 6 lines, as far as the scroll-back
    // reaches.
    m_scrollOffset = std::clamp(m_scrollOffset + notches * kWheelLines, 0, m_emulator.scrollbackCount());
    update();
    event->accept();
}
