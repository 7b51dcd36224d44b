// The labels of peer tabs: the alias or id, with the stored host name when the label lacks it.
#pragma once

#include <QString>

class FrameCoreCalls;

// Never throws: a record that cannot be read leaves the label as it stood (logged).
QString getDesktopTabLabel(FrameCoreCalls& core, const QString& peerId, const QString& alias);
// DesktopTab.tablabelGetter: the label of a peer with its stored "alias".
QString tablabelGetter(FrameCoreCalls& core, const QString& peerId);
