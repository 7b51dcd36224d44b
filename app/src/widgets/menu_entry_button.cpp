/*
 * Builds one popup item around a flat push button whose content comes from childBuilder. The
 * content is remade whenever `enabled` changes, so an open menu follows it. The click handler
 * holds the entry strongly, which keeps it alive as long as the button, while the listener on
 * `enabled` holds it weakly.
 */
#include "widgets/menu_entry_button.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>

namespace {

constexpr int kRowHeight = 20;

} // namespace

QList<PopupMenuEntry> MenuEntryButton::build(QWidget* context, const MenuConfig& config)
{
    // An absent flag becomes a true one that stays on the entry, so later builds listen to the
    // same object.
    if (!enabled)
        enabled = std::make_shared<Observable<bool>>(true);
    const auto self = std::static_pointer_cast<MenuEntryButton>(shared_from_this());
    // Captured by value below: a theme change reaches the enabled style at the next build.
    const MenuTextStyle on = enabledStyle(context);

    auto* button = new QPushButton;
    button->setObjectName(QStringLiteral("menuButton"));
    button->setFlat(true);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; }"));
    button->setFixedHeight(kRowHeight);
    if (config.boxWidth)
        button->setFixedWidth(int(*config.boxWidth));
    auto* layout = new QHBoxLayout(button);
    layout->setContentsMargins(padding.value_or(QMargins()));
    layout->setSpacing(0);

    // The part that follows `enabled`: the child for the current style, the button's state.
    const QPointer<QPushButton> shown(button);
    // Weak: the entry owns `enabled`, which keeps this listener.
    const std::weak_ptr<MenuEntryButton> weak = self;
    // Does nothing once the button or the entry is gone, which retires listeners left from earlier
    // openings.
    const auto follow = [shown, weak, on](bool isEnabled) {
        const auto self = weak.lock();
        if (!shown || !self)
            return;
        auto* row = static_cast<QHBoxLayout*>(shown->layout());
        // Empties the row completely, including the stretch. A taken layout item belongs to the
        // caller and is deleted here; its widget goes through deleteLater, so it stays valid until
        // the event loop runs again.
        while (QLayoutItem* old = row->takeAt(0)) {
            if (QWidget* widget = old->widget())
                widget->deleteLater();
            delete old;
        }
        if (QWidget* child =
                self->childBuilder ? self->childBuilder(isEnabled ? on : disabledStyle()) : nullptr) {
            // The child would otherwise take the mouse presses meant for the button.
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
            row->addWidget(child, 0, Qt::AlignLeft | Qt::AlignVCenter);
        }
        row->addStretch();
        shown->setEnabled(isEnabled);
    };
    // Fills the row for the first time; the listener handles later changes.
    follow(enabled->value());
    enabled->listen([follow](const bool& value) { follow(value); });

    // The menu is dismissed before the action runs, so whatever the action opens comes after the
    // close.
    QObject::connect(button, &QPushButton::clicked, button, [self] {
        self->dismissMenu();
        if (self->action)
            self->action();
    });

    PopupMenuItem item;
    item.height = kRowHeight;
    // The entry's own padding is already inside the button's layout, so the item adds none.
    item.padding = QMargins();
    item.child = button;
    return {item};
}
