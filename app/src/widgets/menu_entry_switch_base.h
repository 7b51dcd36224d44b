// A menu entry with a check box showing an option's value; pressing the row or the box sets it.
#pragma once

#include "widgets/menu_entry_base.h"

#include <QMargins>
#include <QString>

#include <qcoro/qcorotask.h>

enum class SwitchType { scheckbox };

class MenuEntrySwitchBase : public MenuEntryBase {
    Q_OBJECT
public:
    SwitchType switchType = SwitchType::scheckbox;
    QString text; // shown unchanged (callers translate)
    std::optional<QMargins> padding;
    std::shared_ptr<Observable<MenuTextStyle>> textStyle; // filled on first build

    bool isEnabled() const { return !enabled || enabled->value(); }
    virtual Observable<bool>& currentValue() = 0;
    // Nothing for an absent value.
    virtual QCoro::Task<> setOption(std::optional<bool> option) = 0;
    // Closes the menu when this entry dismisses it.
    void tryPop(QWidget*) { dismissMenu(); }

    QList<PopupMenuEntry> build(QWidget* context, const MenuConfig& config) override;
};
