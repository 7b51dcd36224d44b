// The remote toolbar's per-tab state as the remote window uses it: the pin flag and the hide flag.
#pragma once

#include "common/observable.h"

#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

class TavrixImpl;

// One per remote tab; UI thread only.
class ToolbarState {
public:
    static constexpr char kMenubarStateOption[] = "remoteMenubarState";

    // Reads the pin flag from the local option "remoteMenubarState" ({"pin": bool}); false when
    // absent or unreadable.
    explicit ToolbarState(TavrixImpl& core);

    bool pin() const { return m_pin; }
    Observable<bool>& hide() { return m_hide; }

    // Toggles the session option "hide-toolbar" in the core and flips the hide flag.
    QCoro::Task<> switchHide(QUuid sessionId);

private:
    TavrixImpl& m_core; // not owned; the window's core
    bool m_pin = false;
    Observable<bool> m_hide{false};
};
