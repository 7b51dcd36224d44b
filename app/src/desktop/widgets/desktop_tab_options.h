// What a window passes to its tab bar besides the controller.
#pragma once

#include <QColor>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QWidget;

// What a tab hands to a tabBuilder besides the key, the icon view and the label view.
struct TabThemeConf {
    int iconSize = 18;
};

struct DesktopTabOptions {
    bool showMinimize = true;
    bool showMaximize = true;
    // Wraps the page area; the returned widget takes it over.
    std::function<QWidget*(QWidget* pageArea)> pageViewBuilder;
    // The content of a tab's context menu.
    std::function<QWidget*(const QString& key)> tabMenuBuilder;
    // Shown left of the window buttons; made once per bar, owned by the bar.
    std::function<QWidget*()> tail;
    // Asked before the window closes; false keeps it, none (or no function) lets it close.
    std::function<QCoro::Task<std::optional<bool>>()> onWindowCloseButton;
    // Builds a tab's content from the key, icon view, label view and conf (the views are handed over).
    std::function<QWidget*(const QString& key, QWidget* icon, QWidget* label, TabThemeConf conf)> tabBuilder;
    // Whether labels are peer ids shown through DesktopTab.tablabelGetter.
    bool labelGetter = false;
    int maxLabelWidth = 200;
    std::optional<QColor> selectedBorderColor;
};
