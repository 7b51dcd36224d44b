/*
 * Wraps a libvterm terminal and adds the scroll-back that libvterm leaves to its host. Peer output
 * enters through write or writeBytes, and libvterm calls the static callbacks while it parses;
 * these find the object through their `user` pointer, move lines in and out of a ring buffer and
 * report changes through onDamage. Keys, pastes and answers to queries all collect in m_output,
 * which each entry point sends once by calling flushOutput at its end. Readers see scroll-back and
 * screen as one run of lines through cellAt.
 */
#include "platform/terminal/vterm_emulator.h"

#include <algorithm>
#include <cstring>

namespace {

// Only Shift, Alt and Ctrl are carried over; other Qt modifiers are dropped.
VTermModifier modifiersOf(Qt::KeyboardModifiers modifiers)
{
    int mod = VTERM_MOD_NONE;
    if (modifiers & Qt::ShiftModifier)
        mod |= VTERM_MOD_SHIFT;
    if (modifiers & Qt::AltModifier)
        mod |= VTERM_MOD_ALT;
    if (modifiers & Qt::ControlModifier)
        mod |= VTERM_MOD_CTRL;
    return static_cast<VTermModifier>(mod);
}

// VTERM_KEY_NONE tells sendKey to treat the key as a character instead. Function keys count from
// 1: Key_F5 is 4 above Key_F1 and gives function key 5.
VTermKey keyOf(int key)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VTERM_KEY_ENTER;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return VTERM_KEY_TAB;
    case Qt::Key_Backspace:
        return VTERM_KEY_BACKSPACE;
    case Qt::Key_Escape:
        return VTERM_KEY_ESCAPE;
    case Qt::Key_Up:
        return VTERM_KEY_UP;
    case Qt::Key_Down:
        return VTERM_KEY_DOWN;
    case Qt::Key_Left:
        return VTERM_KEY_LEFT;
    case Qt::Key_Right:
        return VTERM_KEY_RIGHT;
    case Qt::Key_Insert:
        return VTERM_KEY_INS;
    case Qt::Key_Delete:
        return VTERM_KEY_DEL;
    case Qt::Key_Home:
        return VTERM_KEY_HOME;
    case Qt::Key_End:
        return VTERM_KEY_END;
    case Qt::Key_PageUp:
        return VTERM_KEY_PAGEUP;
    case Qt::Key_PageDown:
        return VTERM_KEY_PAGEDOWN;
    default:
        if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
            return static_cast<VTermKey>(VTERM_KEY_FUNCTION(key - Qt::Key_F1 + 1));
        return VTERM_KEY_NONE;
    }
}

} // namespace

VtermEmulator::VtermEmulator(Palette palette) : m_palette(std::move(palette))
{
    // libvterm takes rows before columns, here and in vterm_set_size.
    m_vt = vterm_new(m_rows, m_columns);
    vterm_set_utf8(m_vt, 1);
    vterm_output_set_callback(m_vt, &VtermEmulator::output, this);
    m_state = vterm_obtain_state(m_vt);
    m_screen = vterm_obtain_screen(m_vt);
    // Static because libvterm keeps the pointer to the table, not a copy; all emulators share it
    // and differ only in the `this` passed along.
    static const VTermScreenCallbacks callbacks = [] {
        VTermScreenCallbacks table{};
        table.damage = &VtermEmulator::damage;
        table.movecursor = &VtermEmulator::moveCursor;
        table.settermprop = &VtermEmulator::setTermProp;
        table.sb_pushline = &VtermEmulator::pushLine;
        table.sb_popline = &VtermEmulator::popLine;
        return table;
    }();
    vterm_screen_set_callbacks(m_screen, &callbacks, this);
    vterm_screen_enable_altscreen(m_screen, 1);
    // Damage is merged and held back until vterm_screen_flush_damage, so whatever changes the
    // screen has to flush afterwards or the view is not told.
    vterm_screen_set_damage_merge(m_screen, VTERM_DAMAGE_SCROLL);
    vterm_screen_reset(m_screen, 1);
    VTermColor fg;
    VTermColor bg;
    vterm_color_rgb(&fg, uint8_t(m_palette.foreground.red()), uint8_t(m_palette.foreground.green()),
                    uint8_t(m_palette.foreground.blue()));
    vterm_color_rgb(&bg, uint8_t(m_palette.background.red()), uint8_t(m_palette.background.green()),
                    uint8_t(m_palette.background.blue()));
    vterm_state_set_default_colors(m_state, &fg, &bg);
    for (int index = 0; index < 16; ++index) {
        const QColor& c = m_palette.ansi[std::size_t(index)];
        VTermColor color;
        vterm_color_rgb(&color, uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()));
        vterm_state_set_palette_color(m_state, index, &color);
    }
    // Sized once; the size is the ring's capacity and the divisor in every slot calculation, so it
    // must not be zero. m_scrollbackSize counts the lines in use.
    m_scrollback.resize(kScrollbackLines);
}

VtermEmulator::~VtermEmulator()
{
    // The state and screen belong to m_vt and are freed with it.
    vterm_free(m_vt);
}

void VtermEmulator::write(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    writeBytes(bytes.constData(), std::size_t(bytes.size()));
}

void VtermEmulator::writeBytes(const char* bytes, size_t size)
{
    // The callbacks run inside this call. A query such as ESC[6n leaves its answer in m_output,
    // and the flush below delivers it before the return.
    vterm_input_write(m_vt, bytes, size);
    vterm_screen_flush_damage(m_screen);
    flushOutput();
}

void VtermEmulator::paste(const QString& text)
{
    QString normalised = text;
    // Line ends become the carriage return that Enter sends. The pair goes first: "a\r\nb" gives
    // "a\rb", while replacing "\n" first would give "a\r\rb".
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    normalised.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    // Writes the opening mark only if the peer turned bracketed paste on; the end call matches it.
    vterm_keyboard_start_paste(m_vt);
    for (const char32_t code : normalised.toUcs4())
        vterm_keyboard_unichar(m_vt, code, VTERM_MOD_NONE);
    vterm_keyboard_end_paste(m_vt);
    flushOutput();
}

bool VtermEmulator::sendKey(int key, Qt::KeyboardModifiers modifiers, const QString& text)
{
    const VTermModifier mod = modifiersOf(modifiers);
    // Named keys are tried first, because Qt also gives text for some of them, such as "\r" for
    // Return. False means that nothing was sent and the caller may use the key.
    if (const VTermKey special = keyOf(key); special != VTERM_KEY_NONE) {
        // Qt reports Shift+Tab as a key of its own; libvterm expects Tab with Shift.
        const int shifted = key == Qt::Key_Backtab ? (mod | VTERM_MOD_SHIFT) : mod;
        vterm_keyboard_key(m_vt, special, static_cast<VTermModifier>(shifted));
    } else if ((modifiers & (Qt::ControlModifier | Qt::AltModifier)) && key >= Qt::Key_Space &&
               key <= Qt::Key_AsciiTilde) {
        // With Ctrl or Alt the key's own character: Qt's text is already a control code or empty.
        const char32_t code = key >= Qt::Key_A && key <= Qt::Key_Z && !(modifiers & Qt::ShiftModifier)
                                  ? char32_t(key - Qt::Key_A + 'a')
                                  : char32_t(key);
        // Qt's letter codes are upper case, so without Shift they are lowered: Ctrl+C arrives as
        // Key_C, becomes 'c' and leaves as byte 0x03. Shift is removed because the character
        // already reflects it.
        vterm_keyboard_unichar(m_vt, code, static_cast<VTermModifier>(mod & ~VTERM_MOD_SHIFT));
    } else if (!text.isEmpty() && !text.front().isNull() && text.front().unicode() >= 0x20 &&
               text.front().unicode() != 0x7F) {
        // Sent by code point, so a character outside the BMP is not split into surrogates.
        for (const char32_t code : text.toUcs4())
            vterm_keyboard_unichar(m_vt, code, static_cast<VTermModifier>(mod & ~VTERM_MOD_SHIFT));
    } else {
        return false;
    }
    flushOutput();
    return true;
}

void VtermEmulator::resize(int columns, int rows, int cellWidth, int cellHeight)
{
    columns = std::max(columns, 1);
    rows = std::max(rows, 1);
    // Layout passes that change nothing stop here and do not reach onResize. A change of cell size
    // alone goes on, since the listener is also given pixels.
    if (columns == m_columns && rows == m_rows && cellWidth == m_cellWidth && cellHeight == m_cellHeight)
        return;
    m_cellWidth = cellWidth;
    m_cellHeight = cellHeight;
    if (columns != m_columns || rows != m_rows) {
        // Stored before vterm_set_size, which can run the callbacks: a listener called from there
        // already reads the new size.
        m_columns = columns;
        m_rows = rows;
        vterm_set_size(m_vt, rows, columns);
        vterm_screen_flush_damage(m_screen);
    }
    if (onResize)
        onResize(m_columns, m_rows, m_cellWidth, m_cellHeight);
    changed();
}

const VtermEmulator::Line& VtermEmulator::scrollbackLine(int index) const
{
    // The head is the oldest line. With a capacity of 5 and the head at 3, index 4 is in slot (3 +
    // 4) % 5 = 2. The index must be below scrollbackCount().
    return m_scrollback[(m_scrollbackHead + std::size_t(index)) % m_scrollback.size()];
}

VTermScreenCell VtermEmulator::cellAt(int line, int column) const
{
    // The blank default cell returned for any position outside the lines, so callers need no range
    // checks.
    VTermScreenCell cell{};
    cell.width = 1;
    cell.fg.type = VTERM_COLOR_DEFAULT_FG;
    cell.bg.type = VTERM_COLOR_DEFAULT_BG;
    if (line < 0 || column < 0 || column >= m_columns)
        return cell;
    const int sb = scrollbackCount();
    if (line < sb) {
        const Line& kept = scrollbackLine(line);
        // A kept line has the width the screen had when it scrolled off; columns gained since then
        // read as blank.
        if (std::size_t(column) < kept.cells.size())
            return kept.cells[std::size_t(column)];
        return cell;
    }
    if (line - sb >= m_rows)
        return cell;
    vterm_screen_get_cell(m_screen, VTermPos{line - sb, column}, &cell);
    return cell;
}

QString VtermEmulator::lineText(int line, int from, int to) const
{
    QString text;
    for (int column = std::max(from, 0); column < std::min(to, m_columns); ++column) {
        const VTermScreenCell cell = cellAt(line, column);
        if (cell.chars[0] == 0) {
            text += QLatin1Char(' ');
            continue;
        }
        // Met only when `from` falls on that half; otherwise the step below has already passed it.
        if (cell.chars[0] == uint32_t(-1))
            continue; // the right half of a wide character
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i)
            text += QString::fromUcs4(reinterpret_cast<const char32_t*>(&cell.chars[i]), 1);
        if (cell.width == 2)
            ++column;
    }
    return text;
}

bool VtermEmulator::lineContinues(int line) const
{
    // libvterm keeps no wrap marks: a line continues the one before when that one is full to its
    // last column.
    if (line <= 0 || line >= lineCount())
        return false;
    const VTermScreenCell last = cellAt(line - 1, m_columns - 1);
    // The -1 of a wide character's right half counts as full too.
    return last.chars[0] != 0 && last.chars[0] != uint32_t(' ');
}

int VtermEmulator::cursorLine() const
{
    VTermPos pos;
    vterm_state_get_cursorpos(m_state, &pos);
    // Moved into the shared numbering, where the screen follows the scroll-back.
    return scrollbackCount() + pos.row;
}

int VtermEmulator::cursorColumn() const
{
    VTermPos pos;
    vterm_state_get_cursorpos(m_state, &pos);
    return pos.col;
}

QColor VtermEmulator::toQColor(VTermColor color) const
{
    // Converts in place, palette indexes included, which is why the colour is taken by value.
    vterm_screen_convert_color_to_rgb(m_screen, &color);
    return QColor(color.rgb.red, color.rgb.green, color.rgb.blue);
}

QColor VtermEmulator::foreground(const VTermScreenCell& cell) const
{
    // Reverse video swaps the two colours, so either default can turn up here: a reversed cell
    // with default colours is drawn in the palette's background on its foreground.
    const VTermColor color = cell.attrs.reverse ? cell.bg : cell.fg;
    if (VTERM_COLOR_IS_DEFAULT_FG(&color))
        return m_palette.foreground;
    if (VTERM_COLOR_IS_DEFAULT_BG(&color))
        return m_palette.background;
    return toQColor(color);
}

QColor VtermEmulator::background(const VTermScreenCell& cell) const
{
    const VTermColor color = cell.attrs.reverse ? cell.fg : cell.bg;
    if (VTERM_COLOR_IS_DEFAULT_BG(&color))
        return QColor();
    if (VTERM_COLOR_IS_DEFAULT_FG(&color))
        return m_palette.foreground;
    return toQColor(color);
}

void VtermEmulator::flushOutput()
{
    if (m_output.empty())
        return;
    const QString text = QString::fromUtf8(m_output.data(), qsizetype(m_output.size()));
    // Emptied before the call, since a listener may write or send keys from within it and come
    // back here; the same text would then go out twice.
    m_output.clear();
    if (onOutput)
        onOutput(text);
}

void VtermEmulator::changed()
{
    if (onDamage)
        onDamage();
}

int VtermEmulator::damage(VTermRect, void* user)
{
    // The rectangle is not used, as listeners are told only that something changed.
    static_cast<VtermEmulator*>(user)->changed();
    return 1;
}

int VtermEmulator::moveCursor(VTermPos, VTermPos, int visible, void* user)
{
    auto* self = static_cast<VtermEmulator*>(user);
    self->m_cursorVisible = visible != 0;
    self->changed();
    return 1;
}

int VtermEmulator::setTermProp(VTermProp prop, VTermValue* value, void* user)
{
    auto* self = static_cast<VtermEmulator*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) {
        self->m_cursorVisible = value->boolean != 0;
        self->changed();
    }
    return 1; // the title, icon name and the rest: taken and ignored
}

int VtermEmulator::pushLine(int columns, const VTermScreenCell* cells, void* user)
{
    auto* self = static_cast<VtermEmulator*>(user);
    const std::size_t capacity = self->m_scrollback.size();
    std::size_t slot;
    if (self->m_scrollbackSize < capacity) {
        // Until the ring is full, the new line goes just past the newest and the count grows.
        slot = (self->m_scrollbackHead + self->m_scrollbackSize++) % capacity;
    } else {
        slot = self->m_scrollbackHead; // the oldest goes; its storage is reused
        // With a full ring of 3 and the head at 0, the line takes slot 0 and the head moves to 1,
        // now the oldest.
        self->m_scrollbackHead = (self->m_scrollbackHead + 1) % capacity;
    }
    Line& line = self->m_scrollback[slot];
    // Copied, because the cells are libvterm's and valid only during the call.
    line.cells.assign(cells, cells + columns);
    return 1;
}

int VtermEmulator::popLine(int columns, VTermScreenCell* cells, void* user)
{
    auto* self = static_cast<VtermEmulator*>(user);
    // 0 tells libvterm that there is no line to bring back.
    if (self->m_scrollbackSize == 0)
        return 0;
    // Takes the newest line: with a capacity of 3, the head at 1 and 3 lines, the count drops to 2
    // and the slot is (1 + 2) % 3 = 0.
    const std::size_t slot = (self->m_scrollbackHead + --self->m_scrollbackSize) % self->m_scrollback.size();
    const Line& line = self->m_scrollback[slot];
    for (int column = 0; column < columns; ++column) {
        // libvterm expects all `columns` cells filled, so a line kept at a narrower width is
        // padded with blanks; a wider one is cut.
        if (std::size_t(column) < line.cells.size()) {
            cells[column] = line.cells[std::size_t(column)];
        } else {
            cells[column] = VTermScreenCell{};
            cells[column].width = 1;
            cells[column].fg.type = VTERM_COLOR_DEFAULT_FG;
            cells[column].bg.type = VTERM_COLOR_DEFAULT_BG;
        }
    }
    return 1;
}

void VtermEmulator::output(const char* bytes, size_t size, void* user)
{
    // Only collected: one answer can come in several pieces, and decoding each alone could split a
    // UTF-8 character.
    static_cast<VtermEmulator*>(user)->m_output.append(bytes, size);
}
