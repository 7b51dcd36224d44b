// The address book's small dialogs that the peer cards and the tab page open: delete confirmation,
// rename, a note, tags, a shared password, adding peers to a book, and a plain information box.
#pragma once

#include "models/peer.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <vector>

class AbModel;
class OverlayDialogManager;

using Translate = std::function<QString(const QString&)>;

// A red delete icon and the title; "OK" (Enter) awaits `action`, then closes; "Cancel" (Escape) closes.
void deleteConfirmDialog(OverlayDialogManager& dialogs, Translate translate,
                         std::function<QCoro::Task<>()> action, QString title);
// "Rename": a field "Name" holding `oldName`; "OK" (Enter) runs `submit` with the trimmed text and
// closes; `validator` may refuse (its text shown), `onCancel` runs on "Cancel" (Escape).
void renameDialog(OverlayDialogManager& dialogs, Translate translate, QString oldName,
                  std::function<QCoro::Task<>(QString)> submit, std::function<void()> onCancel = {},
                  std::function<QString(const QString&)> validator = {});
// A title (translated), a text, and one "OK"; Enter and Escape close.
void infoDialog(OverlayDialogManager& dialogs, Translate translate, QString title, QString text);
// "Edit note" of the peer in the current book.
void editAbPeerNoteDialog(OverlayDialogManager& dialogs, AbModel& ab, QString id, Translate translate);
// "Edit Tag": check boxes of the current book's tags; `submit` gets the chosen ones.
void editAbTagDialog(OverlayDialogManager& dialogs, AbModel& ab, QStringList current,
                     std::function<QCoro::Task<>(QStringList)> submit, Translate translate);
// "Change Password" or "Set shared password" of a peer in a shared book; "Remove" when one is set.
void setSharedAbPasswordDialog(OverlayDialogManager& dialogs, AbModel& ab, QString bookName, Peer peer,
                               Translate translate);
// Adds copies of the peers to a writable book: at once when the only book is the current personal
// one, else through a chooser (leaving out the current book while `onAbTab`).
void addPeersToAbDialog(OverlayDialogManager& dialogs, AbModel& ab, std::vector<Peer> peers, bool onAbTab,
                        Translate translate);
