/*
 * Passes a text to the core for translation.
 */
#include "desktop/widgets/desktop_tab_services.h"

#include "common/frame_core_calls.h"

QString DesktopTabServices::translate(const QString& text) const
{
    return core.translate(text);
}
