// The remote window's tab-bar badge while the selected tab's peer is in relative mouse mode.
#pragma once

#include "common/observable.h"

#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

class DesktopTabController;
class QLabel;

class RelativeMouseModeHint : public QWidget {
public:
    // `modes` (the window's per-peer flags) outlives the subscription or ends it harmlessly.
    RelativeMouseModeHint(DesktopTabController& tabs, Observable<QMap<QString, bool>>& modes,
                          const QString& text, QWidget* parent = nullptr);

private:
    void refresh();

    QPointer<DesktopTabController> m_tabs;
    Observable<QMap<QString, bool>>& m_modes;
    Subscription m_modesChanged;
};
