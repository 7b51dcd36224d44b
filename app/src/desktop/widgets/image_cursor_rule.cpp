/*
 * Picks the cursor kind by a chain of conditions in which the first match wins.
 */
#include "desktop/widgets/image_cursor_rule.h"

ImageCursorRule ImageCursorRule::choose(const Inputs& in)
{
    ImageCursorRule rule;
    // With both flags set, scale 1.5 at pixel ratio 2 gives 3; otherwise 1.
    rule.cursorScale = in.zoomCursor && in.adaptiveViewStyle ? in.scale * in.devicePixelRatio : 1;
    if (!in.cursorOverImage)
        rule.kind = Kind::defer;
    else if (in.cursorEmbedded || in.relativeMouseMode)
        rule.kind = Kind::none;
    else if (!in.keyboardEnabled)
        rule.kind = Kind::forbidden;
    else if (in.remoteCursorMoved)
        rule.kind = Kind::none;
    else
        rule.kind = in.hasCursorData ? Kind::custom : Kind::arrow;
    return rule;
}
