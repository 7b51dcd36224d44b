/*
 * Checks which steps openMonitorInTheSameTab takes, and in which order, when a tab changes its
 * display. A recording session writes each call into a log, and a callback notes the displays that
 * were asked for. Each table row starts from a fresh session and compares both results.
 */
#include "async_test_helper.h"
#include "qt_printers.h"

#include "utils/monitor_switch.h"

#include <gtest/gtest.h>

namespace {

using testing_support::await;
using testing_support::drainEvents;
using testing_support::runUntil;

class RecordingSession final : public MonitorSession {
public:
    int current = 0;
    int count = 3;
    QStringList log;

    QUuid sessionId() const override
    {
        return QUuid::fromString(QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
    }
    QString peerId() const override { return QStringLiteral("peer"); }
    int currentDisplay() const override { return current; }
    int displayCount() const override { return count; }
    // The setters log text and leave `current` unchanged, so the function under test sees the
    // row's starting display throughout.
    void setSelectedDisplay(int display) override { log.append(QStringLiteral("select %1").arg(display)); }
    void cancelPendingMonitorRestore() override { log.append(QStringLiteral("cancel restore")); }
    void clearCurrentImage() override { log.append(QStringLiteral("clear image")); }
    void switchToNewDisplay(int display, bool updateCursorPos) override
    {
        log.append(QStringLiteral("switch %1 %2").arg(display).arg(updateCursorPos));
    }
};

TEST(MonitorSwitch, AllDisplaysOrOneAndTheCombinedImageIsDroppedOnlyWhenLeavingAll)
{
    struct Row {
        const char* name;
        int current;
        int display;
        bool record;
        QList<qint32> displays;
        QStringList log;
    };
    // Display -1 with a count of 3 expands to 0, 1 and 2. The image is cleared when going from -1
    // to a single display, before the switch. With record off, neither the selection nor the
    // pending restore is touched.
    const Row rows[] = {
        {"all", 0, -1, true, {0, 1, 2}, {"select -1", "cancel restore", "switch -1 1"}},
        {"one_from_all", -1, 1, true, {1}, {"select 1", "cancel restore", "clear image", "switch 1 1"}},
        {"one_unrecorded", 0, 2, false, {2}, {"switch 2 1"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingSession session;
        session.current = row.current;
        QList<qint32> asked;
        // Both results are read straight after this call with no event loop in between, which
        // works because the callback finishes without suspending.
        openMonitorInTheSameTab(
            row.display, session,
            [&](QUuid, QList<qint32> displays) -> QCoro::Task<> {
                asked = displays;
                co_return;
            },
            row.record);
        EXPECT_EQ(asked, row.displays);
        EXPECT_EQ(session.log, row.log);
    }
}

} // namespace
