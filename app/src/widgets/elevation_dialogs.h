// The dialogs that ask the peer for elevated rights, wait for its prompt and report a failure; each in
// the given session's dialog manager, under its tag.
#pragma once

#include <QString>

#include <memory>

class FFI;
class OverlayDialogManager;

void showRequestElevationDialog(std::weak_ptr<FFI> session, OverlayDialogManager& manager);
void showWaitUacDialog(std::weak_ptr<FFI> session, OverlayDialogManager& manager, const QString& type);
void showElevationError(std::weak_ptr<FFI> session, OverlayDialogManager& manager, const QString& type,
                        const QString& title, const QString& text);
