#include "common/secret_masking.h"

#include "common/links.h"

#include <QRegularExpression>

namespace {

// Names whose values are secrets wherever they appear as a JSON member or query parameter.
constexpr auto kSecretNames = R"((?:password|connToken|access_token|accessToken|token|Authorization))";

struct MaskRule {
    QRegularExpression pattern;
    QString replacement;
};

QList<MaskRule> maskRules()
{
    const auto options = QRegularExpression::CaseInsensitiveOption;
    const QString names = QLatin1String(kSecretNames);
    const QString masked = QLatin1String(kMaskedSecret);
    return {
        // "password": "value" (also with escaped quotes inside the value, or cut off inside it)
        {QRegularExpression(QString::fromLatin1(R"re(("%1"\s*:\s*)"(?:[^"\\]|\\.)*(?:"|\\?\z))re").arg(names),
                            options),
         QString::fromLatin1(R"re(\1"%1")re").arg(masked)},
        // password=value in a query or form text
        {QRegularExpression(QString::fromLatin1(R"re((^|[?&;\s])(%1)=[^&\s#"']*)re").arg(names), options),
         QString::fromLatin1(R"re(\1\2=%1)re").arg(masked)},
        // --password value (also --password=value)
        {QRegularExpression(QString::fromLatin1(R"re((--password)(=|\s+)\S+)re"), options),
         QString::fromLatin1(R"re(\1\2%1)re").arg(masked)},
        // Authorization: Bearer xyz (header line)
        {QRegularExpression(QString::fromLatin1(R"re((\bAuthorization\s*:\s*)[^\r\n,"}]+)re"), options),
         QString::fromLatin1(R"re(\1%1)re").arg(masked)},
        // a bare bearer token anywhere else
        {QRegularExpression(QString::fromLatin1(R"re((\bBearer\s+)(?!\*\*\*)[A-Za-z0-9._~+/=-]+)re"),
                            options),
         QString::fromLatin1(R"re(\1%1)re").arg(masked)},
    };
}

} // namespace

QString maskSecrets(const QString& text)
{
    QString result = text;
    static const QList<MaskRule> kRules = maskRules(); // immutable, compiled once
    for (const auto& rule : kRules)
        result.replace(rule.pattern, rule.replacement);
    return result;
}

QStringList maskArguments(const QStringList& arguments)
{
    // What the switch parse takes as a password, and for safety every value after a "--password"
    // as well, even where the parse reads that "--password" as another switch's value.
    const QList<qsizetype> parsed = connectionPasswordIndexes(arguments);
    QStringList result;
    result.reserve(arguments.size());
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const bool afterPasswordSwitch = i > 0 && arguments[i - 1] == QLatin1String("--password");
        if (parsed.contains(i) || afterPasswordSwitch)
            result << QLatin1String(kMaskedSecret);
        else
            result << maskSecrets(arguments[i]);
    }
    return result;
}
