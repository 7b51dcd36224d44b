// What to do with print jobs a peer sends to this computer, read from the local options.
#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

class FrameCoreCalls;

struct PrinterOptions {
    QString action; // "dismiss", "" (the default printer) or "selected"
    QStringList printerNames;
    QString printerName;

    // A stored choice of a printer that is gone, with the action "selected", is reset at once to the
    // default printer's action and the first printer.
    static PrinterOptions load(FrameCoreCalls& core);
};
