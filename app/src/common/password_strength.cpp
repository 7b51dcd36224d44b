/*
 * Turns the zxcvbn entropy estimate into a score from 0 to 1 in steps of 0.25, and sorts a
 * strength into one of the meter's levels.
 */
#include "common/password_strength.h"

#include <zxcvbn.h>

#include <cmath>

namespace {

// The estimator's score bands by log10 of the guess count (each bound plus its small delta).
constexpr double kScoreBounds[] = {3, 6, 8, 10};

} // namespace

double passwordStrength(const QString& password)
{
    const QByteArray utf8 = password.toUtf8();
    const double bits = ZxcvbnMatch(utf8.constData(), nullptr, nullptr);
    // The estimator reports bits: 20 bits become about 6.02, which passes the bounds 3 and 6 and
    // returns 0.5.
    const double log10Guesses = bits * std::log10(2.0);
    int score = 0;
    for (const double bound : kScoreBounds)
        if (log10Guesses > bound)
            ++score;
    return score / 4.0;
}

PasswordStrengthLevel passwordStrengthLevel(const QString& password, double strength, double weakToMedium,
                                            double mediumToStrong)
{
    if (password.isEmpty())
        return PasswordStrengthLevel::empty;
    // NaN fails both comparisons, so without its own test it would end as medium.
    if (std::isnan(strength) || strength >= mediumToStrong)
        return PasswordStrengthLevel::strong;
    return strength < weakToMedium ? PasswordStrengthLevel::weak : PasswordStrengthLevel::medium;
}
