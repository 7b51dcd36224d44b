/*
 * Checks typed text against small rules and builds the two rule lists, one for IDs and one for
 * passwords. Each rule stands alone: validate reads just the text and the limits or pattern fixed
 * at construction, so the order of calls does not matter. Most names pass through the stored
 * translator at each name() call, while a regex rule's name is translated once, when its list is
 * built.
 */
#include "common/validation_rule.h"

#include <QChar>

#include <algorithm>

namespace {

// Works on whole code points, so a surrogate pair reaches the test as one character and cased
// letters outside the BMP are recognised. Empty text gives false.
template <typename Test> bool anyCodePoint(const QString& text, Test test)
{
    const QList<uint> points = text.toUcs4();
    return std::any_of(points.begin(), points.end(), test);
}

} // namespace

LengthRangeValidationRule::LengthRangeValidationRule(Translate translate, int min, int max)
    : m_translate(std::move(translate)), m_min(min), m_max(max)
{
}

QString LengthRangeValidationRule::name() const
{
    // The text is translated with its placeholders still in it and filled in afterwards, so a
    // translation has to keep both; 6 and 16 give "length 6 to 16".
    return m_translate(QStringLiteral("length %min% to %max%"))
        .replace(QLatin1String("%min%"), QString::number(m_min))
        .replace(QLatin1String("%max%"), QString::number(m_max));
}

bool LengthRangeValidationRule::validate(const QString& text) const
{
    // UTF-16 units, as the other side counts them: a character outside the BMP is two.
    const qsizetype length = text.size();
    return m_min <= length && length <= m_max;
}

RegexValidationRule::RegexValidationRule(QString name, const QString& pattern)
    : m_name(std::move(name)), m_expression(pattern)
{
}

bool RegexValidationRule::validate(const QString& text) const
{
    return !text.isEmpty() && m_expression.match(text).hasMatch();
}

MinCharactersValidationRule::MinCharactersValidationRule(Translate translate, int min)
    : m_translate(std::move(translate)), m_min(min)
{
}

QString MinCharactersValidationRule::name() const
{
    return m_translate(QStringLiteral("length>=")) + QString::number(m_min);
}

bool MinCharactersValidationRule::validate(const QString& text) const
{
    return text.size() >= m_min;
}

bool DigitValidationRule::validate(const QString& text) const
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

bool UppercaseValidationRule::validate(const QString& text) const
{
    // Both halves are needed: 'A' is its own upper case and has a different lower case, but '7'
    // equals both of its forms and fails the second half.
    return anyCodePoint(text, [](uint c) { return QChar::toUpper(c) == c && QChar::toLower(c) != c; });
}

bool LowercaseValidationRule::validate(const QString& text) const
{
    return anyCodePoint(text, [](uint c) { return QChar::toLower(c) == c && QChar::toUpper(c) != c; });
}

ValidationRules changeIdRules(const Translate& translate)
{
    ValidationRules rules;
    rules.push_back(std::make_unique<RegexValidationRule>(translate(QStringLiteral("starts with a letter")),
                                                          "^[a-zA-Z]"));
    rules.push_back(std::make_unique<LengthRangeValidationRule>(translate, 6, 16));
    // \z rather than $ keeps a trailing newline from passing, and \w without the Unicode option
    // covers just ASCII letters, digits and the underscore.
    rules.push_back(std::make_unique<RegexValidationRule>(translate(QStringLiteral("allowed characters")),
                                                          "\\A[\\w-]*\\z"));
    return rules;
}

ValidationRules setPermanentPasswordRules(const Translate& translate)
{
    ValidationRules rules;
    rules.push_back(std::make_unique<DigitValidationRule>(translate));
    rules.push_back(std::make_unique<UppercaseValidationRule>(translate));
    rules.push_back(std::make_unique<LowercaseValidationRule>(translate));
    rules.push_back(std::make_unique<MinCharactersValidationRule>(translate, 8));
    return rules;
}
