/*
 * Supplies the text styles of menu entries and the closing step they share.
 */
#include "widgets/menu_entry_base.h"

#include "widgets/popup_menu_window.h"

#include <QWidget>

MenuTextStyle MenuEntryBase::enabledStyle(const QWidget* context)
{
    // A window lightness below 128 on the 0 to 255 scale counts as dark; without a context the
    // light style is used.
    const bool dark = context && context->palette().color(QPalette::Window).lightness() < 128;
    return {dark ? QColor(Qt::white) : QColor::fromRgba(0xDD000000), 14, QFont::Normal};
}

MenuTextStyle MenuEntryBase::disabledStyle()
{
    return {QColor::fromRgba(0xFF9E9E9E), 14, QFont::Normal};
}

void MenuEntryBase::dismissMenu()
{
    // If the menu may not close, the callback is skipped as well.
    if (!dismissOnClicked || !popupMenuCanClose())
        return;
    closePopupMenu();
    if (dismissCallback)
        dismissCallback();
}
