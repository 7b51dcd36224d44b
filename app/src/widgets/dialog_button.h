// The standard dialog button: filled, or outlined; disabled without an action.
#pragma once

#include <QFont>
#include <QIcon>
#include <QPushButton>
#include <QString>

#include <functional>
#include <optional>

class DialogServices;

struct DialogButtonOptions {
    std::optional<QIcon> icon;
    QString buttonStyle; // style sheet merged over the filled style
    bool isOutline = false;
    std::optional<QFont> style;
};

// The style sheet of a filled or an outlined dialog button.
QString dialogButtonStyleSheet(bool outline);

// `label` is a translation key.
QPushButton* dialogButton(DialogServices& services, const QString& label, std::function<void()> onPressed,
                          const DialogButtonOptions& options = {});
