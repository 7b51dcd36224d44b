#include "widgets/toolbar/toolbar_row_rules.h"

#include <QVersionNumber>

bool allowDisplaySwitchInPrivacyMode(const QString& platform, const QString& version, const QString& implKey)
{
    if (platform == QLatin1String("Mac OS"))
        return true;
    if (platform != QLatin1String("Windows"))
        return false;
    if (QVersionNumber::fromString(version) < QVersionNumber(1, 4, 8))
        return false;
    return implKey == QLatin1String("privacy_mode_impl_mag") ||
           implKey == QLatin1String("privacy_mode_impl_exclude_from_capture");
}

QList<ToolbarRowItem> toolbarRowItems(const ToolbarRowInputs& inputs)
{
    const bool switchable =
        inputs.privacyModeKey.isEmpty() ||
        allowDisplaySwitchInPrivacyMode(inputs.platform, inputs.version, inputs.privacyModeKey);
    const bool monitors = inputs.displayCount >= 2 && switchable;
    const bool remoteDesktop = inputs.connType == ConnType::defaultConn;
    QList<ToolbarRowItem> items{ToolbarRowItem::pin};
    if (monitors && inputs.allowMonitorSwitchMainToolbar)
        items.append(ToolbarRowItem::mainMonitorSwitch);
    items.append(ToolbarRowItem::mobileActions);
    if (monitors)
        items.append(ToolbarRowItem::monitorMenu);
    items.append(ToolbarRowItem::controlMenu);
    if (remoteDesktop && inputs.platform == QLatin1String("Windows"))
        items.append(ToolbarRowItem::windowsLoginPaste);
    items.append(ToolbarRowItem::displayMenu);
    if (remoteDesktop)
        items.append(ToolbarRowItem::keyboardMenu);
    items.append({ToolbarRowItem::chatMenu, ToolbarRowItem::voiceCallMenu, ToolbarRowItem::recordMenu,
                  ToolbarRowItem::closeMenu});
    return items;
}
