/*
 * Builds the toolbar's pin button from the pin's value at the time of the call; a press starts the
 * switch as a detached task, and nothing here redraws the button afterwards.
 */
#include "desktop/widgets/remote_toolbar_menus.h"

#include "desktop/widgets/toolbar_state.h"
#include "utils/detached_task.h"
#include "widgets/toolbar/toolbar_icon_buttons.h"

QWidget* buildPinMenu(ToolbarState& state, const std::function<QString(const QString&)>& translate)
{
    const bool pinned = state.pin();
    const QString tooltip = pinned ? QStringLiteral("Unpin Toolbar") : QStringLiteral("Pin Toolbar");
    toolbar::IconMenuButtonArgs args;
    args.svg = pinned ? QStringLiteral("assets/pinned.svg") : QStringLiteral("assets/unpinned.svg");
    args.tooltip = translate ? translate(tooltip) : tooltip;
    args.colors = pinned ? toolbar::kActivePair : toolbar::kInactivePair;
    // The press handler keeps this pointer, so the state has to outlive the button.
    ToolbarState* target = &state;
    args.onPressed = [target] {
        runDetached(target->switchPin(), QStringLiteral("Failed to store the pin:"));
    };
    auto* button = new toolbar::IconMenuButton(std::move(args));
    button->setObjectName(QStringLiteral("pinMenu"));
    return button;
}
