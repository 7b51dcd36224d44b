// The home page's warning while the permanent password is still the preset one.
#pragma once

#include <QWidget>

class DialogServices;

// Asks the core at once; shows a progress circle until it answers.
QWidget* buildPresetPasswordWarning(DialogServices& services);
