// Input rules of the change-ID and set-password dialogs, each with the translated name its chip
// shows, and the two rule sets in display order.
#pragma once

#include <QRegularExpression>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

using Translate = std::function<QString(const QString&)>;

class ValidationRule {
public:
    virtual ~ValidationRule() = default;
    virtual QString name() const = 0;
    virtual bool validate(const QString& text) const = 0;
};

using ValidationRules = std::vector<std::unique_ptr<ValidationRule>>;

// Characters are counted as code points.
class LengthRangeValidationRule : public ValidationRule {
public:
    LengthRangeValidationRule(Translate translate, int min, int max);
    QString name() const override;
    bool validate(const QString& text) const override;

private:
    Translate m_translate;
    int m_min;
    int m_max;
};

// Unmet for the empty text, even when the expression matches it.
class RegexValidationRule : public ValidationRule {
public:
    RegexValidationRule(QString name, const QString& pattern);
    QString name() const override { return m_name; }
    bool validate(const QString& text) const override;

private:
    QString m_name;
    QRegularExpression m_expression;
};

class MinCharactersValidationRule : public ValidationRule {
public:
    MinCharactersValidationRule(Translate translate, int min);
    QString name() const override;
    bool validate(const QString& text) const override;

private:
    Translate m_translate;
    int m_min;
};

class DigitValidationRule : public ValidationRule {
public:
    explicit DigitValidationRule(Translate translate) : m_translate(std::move(translate)) {}
    QString name() const override { return m_translate(QStringLiteral("digit")); }
    bool validate(const QString& text) const override;

private:
    Translate m_translate;
};

// A character without case (a digit, an ideograph) meets neither case rule.
class UppercaseValidationRule : public ValidationRule {
public:
    explicit UppercaseValidationRule(Translate translate) : m_translate(std::move(translate)) {}
    QString name() const override { return m_translate(QStringLiteral("uppercase")); }
    bool validate(const QString& text) const override;

private:
    Translate m_translate;
};

class LowercaseValidationRule : public ValidationRule {
public:
    explicit LowercaseValidationRule(Translate translate) : m_translate(std::move(translate)) {}
    QString name() const override { return m_translate(QStringLiteral("lowercase")); }
    bool validate(const QString& text) const override;

private:
    Translate m_translate;
};

ValidationRules changeIdRules(const Translate& translate);
ValidationRules setPermanentPasswordRules(const Translate& translate);
