// Which items the session toolbar's row shows, in order: one pure rule of the session's kind, the
// peer and the options.
#pragma once

#include "models/conn_type.h"

#include <QList>
#include <QString>

enum class ToolbarRowItem {
    pin,
    mainMonitorSwitch,
    mobileActions,
    monitorMenu,
    controlMenu,
    windowsLoginPaste,
    displayMenu,
    keyboardMenu,
    chatMenu,
    voiceCallMenu,
    recordMenu,
    closeMenu,
};

struct ToolbarRowInputs {
    ConnType connType = ConnType::defaultConn;
    QString platform;
    QString version;
    int displayCount = 0;
    QString privacyModeKey; // empty: no privacy mode active
    bool allowMonitorSwitchMainToolbar = false;
};

// Whether the displays may be switched under the active privacy mode `implKey`: a "Mac OS" peer,
// or a "Windows" peer of 1.4.8 or later with the magnifier or exclude-from-capture implementation.
bool allowDisplaySwitchInPrivacyMode(const QString& platform, const QString& version, const QString& implKey);
QList<ToolbarRowItem> toolbarRowItems(const ToolbarRowInputs& inputs);
