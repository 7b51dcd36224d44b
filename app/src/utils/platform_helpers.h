// Small services of the app frame: the service switch, video refresh, the icon, printers, the app name.
#pragma once

#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <qcoro/qcorotask.h>

class FrameCoreCalls;

// Writes "stop-service" as the negation of `isStart`. Throws what the core call throws.
QCoro::Task<> start_service(FrameCoreCalls& core, bool isStart);

// A full video refresh: of every display in turn when all are shown (current display -1), else of
// the current one. Throws what the core call throws.
QCoro::Task<> sessionRefreshVideo(FrameCoreCalls& core, QUuid sessionId, int currentDisplay,
                                  int displayCount);

// "assets/icon.png" at size x size, else "assets/icon.svg".
QPixmap loadIcon(int size);

// The local printers without the product's own; empty on an empty or unreadable answer.
QStringList getPrinterNames(FrameCoreCalls& core, const QString& appName);

// The text with every blank replaced by the no-break space.
QString nonBreaking(const QString& text);

// The core's application name, read on first use and kept once it is not empty. One per window.
class AppName {
public:
    explicit AppName(FrameCoreCalls& core) : m_core(core) {}
    QString value();

private:
    FrameCoreCalls& m_core; // not owned
    QString m_name;
};
