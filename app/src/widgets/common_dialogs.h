// Two ready dialogs: a titled one with the caller's buttons, and an OK/Cancel confirmation.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class OverlayDialogManager;

// `title` is a translation key; Escape closes the dialog. The dialog's future is not passed on.
void msgBoxCommon(OverlayDialogManager& dialogManager, const QString& title, QWidget* content,
                  QList<QWidget*> buttons);

// "OK" (and Enter) closes and then confirms; "Cancel" (and Escape) only closes.
void CommonConfirmDialog(OverlayDialogManager& dialogManager, const QString& content,
                         std::function<void()> onConfirm);
