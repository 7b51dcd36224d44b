// A switch entry whose value its owner keeps; a change is shown once the setter has answered.
#pragma once

#include "widgets/menu_entry_switch_base.h"

class MenuEntrySwitchSync : public MenuEntrySwitchBase {
    Q_OBJECT
public:
    using Setter = std::function<QCoro::Task<>(bool)>;

    MenuEntrySwitchSync(QString text, std::shared_ptr<Observable<bool>> value, Setter setter);

    Observable<bool>& currentValue() override { return *m_value; }
    QCoro::Task<> setOption(std::optional<bool> option) override;

private:
    std::shared_ptr<Observable<bool>> m_value;
    Setter m_setter;
};
