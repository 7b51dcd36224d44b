// A menu entry that runs an action; its control is built for the enabled or the disabled style.
#pragma once

#include "widgets/menu_entry_base.h"

#include <QMargins>

class MenuEntryButton : public MenuEntryBase {
    Q_OBJECT
public:
    using ChildBuilder = std::function<QWidget*(const MenuTextStyle&)>;

    MenuEntryButton(ChildBuilder childBuilder, std::function<void()> action)
        : childBuilder(std::move(childBuilder)), action(std::move(action))
    {
    }

    ChildBuilder childBuilder;
    std::function<void()> action;
    std::optional<QMargins> padding;

    QList<PopupMenuEntry> build(QWidget* context, const MenuConfig& config) override;
};
