// The spacing of the program's dialogs, shared by both themes.
#pragma once

#include <QMargins>

namespace dialog_spacing {

inline constexpr QMargins dialogTitlePadding{24, 24, 24, 0};
inline constexpr QMargins dialogActionsPadding{24, 0, 24, 20};
inline constexpr QMargins dialogButtonPadding{24, 0, 0, 0};

// 20 at the bottom when the dialog has actions below its content, else 24.
constexpr QMargins dialogContentPadding(bool hasActions)
{
    return {24, 24, 24, hasActions ? 20 : 24};
}

} // namespace dialog_spacing
