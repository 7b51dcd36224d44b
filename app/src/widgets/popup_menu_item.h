// The items of the program's popup menu: a clickable item holding a control, or a divider.
#pragma once

#include <QMargins>
#include <QWidget>

#include <functional>
#include <optional>
#include <variant>

struct PopupMenuItem {
    static constexpr double kMinHeight = 20;

    bool enabled = true;
    double height = kMinHeight;
    std::optional<QMargins> padding; // none: 16 left and right
    std::function<void()> onTap;
    bool closesMenu = true;   // false: the menu stays open after the tap
    QWidget* child = nullptr; // handed to the menu, which owns it
};

struct PopupMenuDivider {
    double height = 3;
};

using PopupMenuEntry = std::variant<PopupMenuItem, PopupMenuDivider>;
