// The session's notices with their own buttons: a relay hint, the wait for the first image, a finished
// screenshot and an incoming print job.
#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class FFI;
class FrameCoreCalls;
class OverlayDialogManager;

// `text` carries the relay tip already.
void showRelayHint(std::weak_ptr<FFI> session, OverlayDialogManager& manager, const QString& type,
                   const QString& title, const QString& text);
void showWaitingForImage(std::weak_ptr<FFI> session, OverlayDialogManager& manager, const QString& type,
                         const QString& title, const QString& text);

using SaveFilePicker =
    std::function<QCoro::Task<std::optional<QString>>(QString title, QString fileName, QString extension)>;
void showScreenshotDialog(std::weak_ptr<FFI> session, OverlayDialogManager& manager, SaveFilePicker picker);

// The list's height for that many printers: 30 per row, at least 3 rows, at most 8.
int printerListHeight(int printers);
void showPrinterRequestDialog(std::weak_ptr<FFI> session, OverlayDialogManager& manager, FrameCoreCalls& core,
                              int id, const QString& path);
