// The small items of the session toolbar's row.
#pragma once

#include <QString>

#include <functional>

class QWidget;
class ToolbarState;

// The pin button: pinned in the active pair, unpinned in the inactive one; pressing it flips and
// stores the pin.
QWidget* buildPinMenu(ToolbarState& state, const std::function<QString(const QString&)>& translate);
