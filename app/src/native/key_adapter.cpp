/*
 * Builds a KeyEventInfo from a Qt key event, asking the platform subclass for the physical usage
 * and the native modifier. Where the native code names no modifier, Qt's key decides which one it
 * is, and the usage decides its side.
 */
#include "native/key_adapter.h"

#include <QKeyEvent>

#include <algorithm>

namespace {

bool isControlCharacter(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7F;
}

// The side of a modifier the toolkit names without one comes from the physical key.
LogicalKey fromToolkitKey(int key, uint32_t usage)
{
    const uint32_t id = usage & 0xFFFF;
    switch (key) {
    case Qt::Key_Shift:
        // Usage 0x000700E5 gives the right Shift; any other usage, including 0 for unknown, counts
        // as left.
        return id == 0xE5 ? LogicalKey::shiftRight : LogicalKey::shiftLeft;
    case Qt::Key_Control:
        return id == 0xE4 ? LogicalKey::controlRight : LogicalKey::controlLeft;
    case Qt::Key_Alt:
        return id == 0xE6 ? LogicalKey::altRight : LogicalKey::altLeft;
    case Qt::Key_AltGr:
        return LogicalKey::altRight;
    case Qt::Key_Meta:
        return id == 0xE7 ? LogicalKey::metaRight : LogicalKey::metaLeft;
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return LogicalKey::super;
    default:
        return LogicalKey::other;
    }
}

} // namespace

std::optional<KeyEventInfo> KeyAdapter::adapt(const QKeyEvent& event) const
{
    const bool press = event.type() == QEvent::KeyPress;
    if (!press && event.isAutoRepeat())
        return std::nullopt;
    KeyEventInfo info;
    info.kind = !press ? KeyEventKind::up : event.isAutoRepeat() ? KeyEventKind::repeat : KeyEventKind::down;
    info.physicalUsage = physicalUsage(event);
    // The usage must be filled in by now, as the fallback reads it.
    info.logicalKey = nativeLogicalKey(event).value_or(fromToolkitKey(event.key(), info.physicalUsage));
    info.timestamp = event.timestamp();
    const QString text = event.text();
    // One control character discards the whole text: Ctrl+C typically yields U+0003, so the
    // character stays empty.
    if (press && !text.isEmpty() && std::none_of(text.begin(), text.end(), isControlCharacter))
        info.character = text;
    return info;
}
