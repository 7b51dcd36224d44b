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
    // Instead of `child`, a control made only when the menu needs one: an open menu built anew
    // first hands the control its row shows to `update`, which brings it up to date in place and
    // returns true, or returns false to have `build` make a new one.
    std::function<QWidget*()> build;
    std::function<bool(QWidget*)> update;
};

struct PopupMenuDivider {
    double height = 3;
};

using PopupMenuEntry = std::variant<PopupMenuItem, PopupMenuDivider>;
