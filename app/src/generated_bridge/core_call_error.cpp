/*
 * Formats the error text once, at construction, so that what() only returns a pointer into stored
 * bytes.
 */
#include "generated_bridge/core_call_error.h"

#include <QStringList>

CoreCallError::CoreCallError(QString code, QString message, QVariant details)
    : code(std::move(code)), message(std::move(message)), details(std::move(details))
{
    // Later changes to the public fields do not reach this text.
    m_what = toString().toUtf8();
}

QString CoreCallError::toString() const
{
    QString detailsText = QStringLiteral("null");
    // A list of a and b prints as "[a, b]"; an unset value stays "null".
    if (details.typeId() == QMetaType::QVariantList)
        detailsText = QLatin1Char('[') + details.toStringList().join(QLatin1String(", ")) + QLatin1Char(']');
    else if (details.isValid())
        detailsText = details.toString();
    return code + QLatin1String(", ") + message + QLatin1String(", ") + detailsText;
}

const char* CoreCallError::what() const noexcept
{
    return m_what.constData();
}
