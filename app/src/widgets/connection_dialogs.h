// The dialogs of a connection being set up: the connection password, the peer's OS account, the
// two-factor code, a wrong password, waiting for the remote user, an elevation prompt on the peer and
// the choice of a Windows session. Each goes to the given session's dialog manager.
#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

class FFI;
class OverlayDialogManager;
class TextEditingController;

QCoro::Task<> enterPasswordDialog(std::weak_ptr<FFI> session, OverlayDialogManager& manager);
QCoro::Task<> enterUserLoginDialog(std::weak_ptr<FFI> session, OverlayDialogManager& manager,
                                   QString osAccountDescTip, bool canRememberAccount);
QCoro::Task<> enterUserLoginAndPasswordDialog(std::weak_ptr<FFI> session, OverlayDialogManager& manager,
                                              QString osAccountDescTip, bool canRememberAccount);
void enter2FaDialog(std::weak_ptr<FFI> session, OverlayDialogManager& manager);
void wrongPasswordDialog(std::weak_ptr<FFI> session, OverlayDialogManager& manager, const QString& type,
                         const QString& title, const QString& text);
void showWaitAcceptDialog(OverlayDialogManager& manager, const QString& type, const QString& title,
                          const QString& text);
void showOnBlockDialog(std::weak_ptr<FFI> session, OverlayDialogManager& manager, const QString& type,
                       const QString& title, const QString& text);
void showWindowsSessionsDialog(std::weak_ptr<FFI> session, OverlayDialogManager& manager,
                               const QString& title, const QString& text, const QString& sessions);
