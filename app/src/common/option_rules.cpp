/*
 * Converts option texts to booleans and back, with the key's name choosing the rule. An empty text
 * reads as true for "enable-" keys and as false for the off-by-default ones.
 */
#include "common/option_rules.h"

#include "common/option_keys.h"

namespace {

// Keys that are off unless explicitly "Y".
bool isOffByDefault(const QString& key)
{
    return key.startsWith(QLatin1String("allow-")) || key == QLatin1String(OptionKey::kStopService) ||
           key == QLatin1String(OptionKey::kDirectServer) ||
           key == QLatin1String(OptionKey::kForceAlwaysRelay);
}

bool isPunchKey(const QString& key)
{
    return key == QLatin1String(OptionKey::kEnableUdpPunch) ||
           key == QLatin1String(OptionKey::kEnableIpv6Punch);
}

} // namespace

bool option2bool(const QString& key, const QString& value)
{
    if (key.startsWith(QLatin1String("enable-")))
        return value != QLatin1String("N");
    if (isOffByDefault(key))
        return value == QLatin1String("Y");
    // Other keys are on unless explicitly "N".
    return value != QLatin1String("N");
}

QString bool2option(const QString& key, bool value, const DefaultOptions& defaults)
{
    // Outside a custom client, true is written as an empty text, which option2bool reads back as
    // true. Punch keys skip this and store "Y".
    if (key.startsWith(QLatin1String("enable-")) && !isPunchKey(key))
        return value ? defaults.yes() : QStringLiteral("N");
    if (isOffByDefault(key))
        return value ? QStringLiteral("Y") : defaults.no();
    return value ? QStringLiteral("Y") : QStringLiteral("N");
}
