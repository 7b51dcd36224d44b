// The question before several tabs are closed: "Disconnect all devices?".
#pragma once

#include <qcoro/qcorotask.h>

struct DesktopTabServices;

namespace close_confirm {

inline constexpr int kMaxWidth = 500;
inline constexpr char kConfirmOptionKey[] = "enable-confirm-closing-tabs";
// One question per window: asking again replaces the open question, which then answers false.
inline constexpr char kTag[] = "close-confirm";
// The object name of the check box.
inline constexpr char kConfirmBoxName[] = "confirmClosingTabs";

} // namespace close_confirm

// Shown in the window's overlay through its dialog manager. True only when the user pressed OK (or
// Enter); OK first stores the check box in "enable-confirm-closing-tabs". Throws what storing the
// option throws, and what showing the dialog throws when the window has no overlay.
QCoro::Task<bool> closeConfirmDialog(DesktopTabServices& services);
