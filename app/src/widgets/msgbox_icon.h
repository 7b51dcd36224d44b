// The icon a message box's type word asks for, drawn in the type's colour.
#pragma once

#include <QString>
#include <QWidget>

// 50 wide with 16 free to its right; with no icon for the type, an empty control taking no space.
QWidget* msgboxIcon(const QString& type);
