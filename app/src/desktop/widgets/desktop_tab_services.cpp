#include "desktop/widgets/desktop_tab_services.h"

#include "utils/frame_core_calls.h"

QString DesktopTabServices::translate(const QString& text) const
{
    return core.translate(text);
}
