/*
 * Launches a program with tray arguments and folds its standard output, its end and a timer into
 * one result. The process signals and the timer call one shared settle step; the first call fixes
 * the outcome and emits the signal that wakes the waiting coroutine, and later calls do nothing.
 * What the handlers share lives outside the coroutine, because they go on running after it has
 * returned.
 */
#include "desktop/pages/tray_hand_over.h"

#include <QPointer>
#include <QProcess>
#include <QStringDecoder>

#include <qcoro/qcorosignal.h>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace {

// The state of one process's wait, shared by its signal handlers.
struct Wait {
    bool settled = false;
    int outcome = 0;
    QString error;
    // Keeps state between reads, so a character split over two chunks still decodes.
    QStringDecoder decoder{QStringDecoder::Utf8};
    QString pending;
    DeferredRunner::Handle timer = 0;
};

} // namespace

TrayHandOver::TrayHandOver(DeferredRunner& clock, std::function<void()> onExited, QObject* parent)
    : QObject(parent), m_clock(clock), m_onExited(std::move(onExited))
{
}

QCoro::Task<bool> TrayHandOver::start(QString program)
{
    auto* process = new QProcess(this);
    process->setStandardErrorFile(QProcess::nullDevice());
    auto wait = std::make_shared<Wait>();
    const QPointer<TrayHandOver> self(this);
    const auto settle = [self, wait](int outcome, const QString& error) {
        if (wait->settled || !self)
            return;
        wait->settled = true;
        wait->outcome = outcome;
        wait->error = error;
        self->m_clock.cancel(wait->timer);
        emit self->settled(outcome, error);
    };

    // Other process errors are left to the remaining handlers; a crash, for instance, also ends in
    // finished.
    connect(process, &QProcess::errorOccurred, this, [settle](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            settle(-1, QStringLiteral("the tray could not be started"));
    });
    connect(process, &QProcess::readyReadStandardOutput, this, [process, wait, settle] {
        // Read even after settling, so a tray left running does not pile up output in the process
        // buffer.
        const QByteArray bytes = process->readAllStandardOutput();
        if (wait->settled)
            return;
        wait->pending += wait->decoder.decode(bytes);
        if (wait->decoder.hasError()) {
            settle(-1, QStringLiteral("the tray wrote malformed UTF-8"));
            return;
        }
        // Chunks need not match lines: "x\nPELLORA" drops "x" and keeps "PELLORA", which a later
        // "_TRAY_READY\r\n" completes.
        qsizetype end;
        while ((end = wait->pending.indexOf(QLatin1Char('\n'))) >= 0) {
            QString line = wait->pending.left(end);
            wait->pending.remove(0, end + 1);
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            if (line == QLatin1String(kReadyLine)) {
                settle(1, {});
                return;
            }
        }
    });
    connect(process, &QProcess::finished, this, [this, process, wait, settle] {
        // The last line may lack its line break.
        if (!wait->settled && wait->pending == QLatin1String(kReadyLine))
            settle(1, {});
        // No effect if the line above has just settled with 1.
        settle(0, {});
        process->deleteLater();
        if (m_onExited)
            m_onExited();
    });
    wait->timer = m_clock.schedule(std::chrono::milliseconds(kWaitMs), [settle] { settle(0, {}); });

    // Handlers and timer come first, since a failure may be signalled inside start(). The loop
    // tests this call's own record because the signal is shared by overlapping starts.
    process->start(program, {QStringLiteral("--tray"), QStringLiteral("--report-tray-ready")});
    // A start that fails at once has settled already.
    while (!wait->settled)
        co_await qCoro(this, &TrayHandOver::settled);
    if (wait->outcome < 0)
        throw std::runtime_error(wait->error.toStdString());
    co_return wait->outcome == 1;
}
