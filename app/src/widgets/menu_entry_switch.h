// A switch entry that reads its value through a getter: at construction, and again after each
// change it makes, so the value shown is always the getter's.
#pragma once

#include "widgets/menu_entry_switch_base.h"

class MenuEntrySwitch : public MenuEntrySwitchBase {
    Q_OBJECT
public:
    using Getter = std::function<QCoro::Task<bool>()>;
    using Setter = std::function<QCoro::Task<>(bool)>;

    // Starts the getter at once (not awaited).
    MenuEntrySwitch(QString text, Getter getter, Setter setter);

    Observable<bool>& currentValue() override { return m_value; }
    QCoro::Task<> setOption(std::optional<bool> option) override;

private:
    QCoro::Task<> readValue();

    Getter m_getter;
    Setter m_setter;
    Observable<bool> m_value{false};
};
