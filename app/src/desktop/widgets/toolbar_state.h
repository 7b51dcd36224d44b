// The remote toolbar's per-tab state: the pin, hide and collapse flags and where each is stored.
#pragma once

#include "common/observable.h"

#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <memory>

class ToolbarCoreCalls;

// One per remote tab, shared by every toolbar its page builds; UI thread only.
class ToolbarState {
public:
    static constexpr char kMenubarStateOption[] = "remoteMenubarState";
    static constexpr char kHideToggle[] = "hide-toolbar";
    static constexpr char kCollapseToggle[] = "collapse_toolbar";

    // Reads the pin from the local option "remoteMenubarState" ({"pin": bool}); false when absent
    // or unreadable (logged).
    explicit ToolbarState(std::shared_ptr<ToolbarCoreCalls> core);

    bool pin() const { return m_pin.value(); }
    Observable<bool>& pinFlag() { return m_pin; }
    Observable<bool>& collapse() { return m_collapse; }
    Observable<bool>& hide() { return m_hide; }
    Observable<bool>& loaded() { return m_loaded; }

    // Reads the stored collapse and hide flags once; later or overlapping calls do nothing. A failed
    // read still loads and is thrown to the caller.
    QCoro::Task<> init(QUuid sessionId);
    // Flips the pin and stores it for every new tab.
    QCoro::Task<> switchPin();
    // Asks the core to flip the stored toggle (not awaited), then flips the flag.
    QCoro::Task<> switchHide(QUuid sessionId);
    QCoro::Task<> switchCollapse(QUuid sessionId);

private:
    std::shared_ptr<ToolbarCoreCalls> m_core;
    Observable<bool> m_pin{false};
    Observable<bool> m_collapse{false};
    Observable<bool> m_hide{false};
    Observable<bool> m_loaded{false};
    bool m_loadingToggles = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
