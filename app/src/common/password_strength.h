// The password-strength estimate on a 0 to 1 scale, and the meter's level for it.
#pragma once

#include <QString>

enum class PasswordStrengthLevel { empty, weak, medium, strong };

// The estimator's score (0 to 4, from its guess count, with its list of common passwords),
// divided by 4.
double passwordStrength(const QString& password);

// Weak below `weakToMedium`, strong from `mediumToStrong`; a strength that is not a number
// counts as strong.
PasswordStrengthLevel passwordStrengthLevel(const QString& password, double strength,
                                            double weakToMedium = 0.33, double mediumToStrong = 0.67);
