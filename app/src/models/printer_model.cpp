/*
 * Reads the stored print action and printer name, checks them against the known actions and the
 * current printers, and writes a corrected choice back without waiting for it.
 */
#include "models/printer_model.h"

#include "common/frame_core_calls.h"
#include "utils/detached_task.h"
#include "utils/platform_helpers.h"

PrinterOptions PrinterOptions::load(FrameCoreCalls& core)
{
    PrinterOptions options;
    options.action = core.getLocalOption(QStringLiteral("printer-incomming-job-action"));
    // Any other stored text counts as "".
    if (options.action != QLatin1String("dismiss") && options.action != QLatin1String("selected"))
        options.action.clear();
    options.printerNames = getPrinterNames(core, core.appName());
    options.printerName = core.getLocalOption(QStringLiteral("printer-selected-name"));
    // With "dismiss" or "" a vanished name is returned as stored. Without printers, `value(0)`
    // makes the new name empty.
    if (!options.printerNames.contains(options.printerName) && options.action == QLatin1String("selected")) {
        options.action.clear();
        options.printerName = options.printerNames.value(0);
        runDetached(core.setLocalOption(QStringLiteral("printer-incomming-job-action"), QString()),
                    QStringLiteral("Failed to reset the printer choice:"));
        runDetached(core.setLocalOption(QStringLiteral("printer-selected-name"), options.printerName),
                    QStringLiteral("Failed to reset the printer choice:"));
    }
    return options;
}
