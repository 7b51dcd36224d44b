/*
 * Checks small platform services against fakes that record what they are asked: wake locks, the
 * queue of file conflict questions, the cursor cache, helpers that read the core, a periodic timer
 * and the channel to a host process. The fakes count or list calls, so a test can tell one effect
 * from a repeated one, not just the final state. Work that goes through the event loop is waited
 * for with await or runUntil, while the periodic timer runs on a ManualClock and moves only when
 * the test advances it.
 */
#include "async_test_helper.h"
#include "fake_core.h"
#include "manual_clock.h"

#include "native/screen_saver_wake_lock.h"
#include "native/wake_lock.h"
#include "platform/cursor_cache.h"
#include "platform/custom_cursors.h"
#include "platform/tx_platform_channel.h"
#include "platform/wakelock_manager.h"
#include "utils/file_dialog_event_loop.h"
#include "utils/periodic_immediate.h"
#include "utils/platform_helpers.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QSet>
#include <QUuid>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using testing_support::await;
using testing_support::drainEvents;
using testing_support::runUntil;

// Keeps each setEnabled call, repeats included, so a manager that switches the lock on twice shows
// up in `changes` although the state is the same.
class RecordingWakeLock final : public WakeLock {
public:
    void setEnabled(bool enabled) override
    {
        m_enabled = enabled;
        changes.append(enabled);
    }
    bool enabled() const override { return m_enabled; }
    QList<bool> changes;

private:
    bool m_enabled = false;
};

TEST(Wakelock, OnWhileAnyKeyIsEnabledAndOnlyWhenTheOptionAllows)
{
    RecordingWakeLock lock;
    bool keepAwake = true;
    // The option is handed over as a function reading the local variable, so setting keepAwake
    // later reaches the same manager.
    WakelockManager manager(lock, [&] { return keepAwake; });
    manager.enable("remote-1");
    manager.enable("remote-2");
    manager.disable("remote-1");
    EXPECT_TRUE(manager.wakelockOn());
    manager.disable("remote-2");
    EXPECT_FALSE(manager.wakelockOn());
    // Three calls that leave some key enabled give a single true, and the last disable gives a
    // single false.
    EXPECT_EQ(lock.changes, (QList<bool>{true, false}));

    keepAwake = false;
    // With the option off a new key must not touch the lock, and disabling a key that was never
    // enabled must not send another false.
    manager.enable("remote-3");
    manager.disable("unknown");
    EXPECT_FALSE(manager.wakelockOn());
    EXPECT_EQ(lock.changes, (QList<bool>{true, false}));
}

TEST(Wakelock, TheDesktopStandInRecordsItsStateWithOrWithoutAnInhibitService)
{
    ScreenSaverWakeLock lock;
    lock.setEnabled(true);
    EXPECT_TRUE(lock.enabled());
    lock.setEnabled(false);
    EXPECT_FALSE(lock.enabled());
    // Checked only after switching off: whether a lock that is on really inhibits depends on the
    // service of the machine running the test.
    EXPECT_FALSE(lock.inhibiting());
}

// Plays the file model behind the dialog events. The lookups read the public fields the test fills
// in, and overrideFileConfirm writes each question down as one line of text instead of showing a
// dialog.
class FakeFileModel final : public FileConflictModel {
public:
    std::optional<qint64> transferConflictBatchId(qint64 jobId) const override
    {
        return batches.contains(jobId) ? std::optional<qint64>(batches.value(jobId)) : std::nullopt;
    }
    std::optional<qint64> rememberedBatchId() const override { return remembered; }
    std::optional<bool> transferConflictRememberOverrideConfirm(qint64 batchId) const override
    {
        // Comparing with an empty `remembered` is false for each id, so without a remembered batch
        // there is no remembered answer.
        return batchId == remembered ? rememberedAnswer : std::nullopt;
    }
    QCoro::Task<> overrideFileConfirm(nlohmann::ordered_json data, std::optional<bool> overrideConfirm,
                                      bool skip) override
    {
        const nlohmann::ordered_json& given = data.at("id");
        const qint64 id = given.is_string() ? std::stoll(given.get<std::string>()) : given.get<qint64>();
        // Job 2 with a remembered yes becomes "2:yes:ask"; job 4 without an answer becomes
        // "4:none:ask".
        answers.append(QStringLiteral("%1:%2:%3")
                           .arg(id)
                           .arg(overrideConfirm ? (*overrideConfirm ? "yes" : "no") : "none")
                           .arg(skip ? "skip" : "ask"));
        // Runs after the answer is listed and before the failure, so a question that throws still
        // counts in `answers`, and the hook can push events while the loop is waiting for this
        // one.
        if (onAsk)
            onAsk(id);
        if (failOn == id)
            throw std::runtime_error("dialog failed");
        co_return;
    }

    QMap<qint64, qint64> batches;
    std::optional<qint64> remembered;
    std::optional<bool> rememberedAnswer;
    QStringList answers;
    std::function<void(qint64)> onAsk;
    qint64 failOn = -1;
};

// The id as given: a number, or the decimal text the core also sends.
std::shared_ptr<FileDialogEvent> overwrite(nlohmann::ordered_json id,
                                           const std::shared_ptr<FakeFileModel>& model)
{
    return std::make_shared<FileDialogEvent>(nlohmann::ordered_json{{"id", std::move(id)}}, model);
}

TEST(FileDialogLoop, RememberedBatchAnswersCarryOverAndAnotherBatchAsks)
{
    auto model = std::make_shared<FakeFileModel>();
    // Jobs 1 to 3 share batch 10, whose remembered answer is yes, so they carry it; job 4 belongs
    // to batch 20 and is asked with no answer.
    model->batches = {{1, 10}, {2, 10}, {3, 10}, {4, 20}};
    model->remembered = 10;
    model->rememberedAnswer = true;
    FileDialogEventLoop loop;
    for (const nlohmann::ordered_json& id : {nlohmann::ordered_json(1), nlohmann::ordered_json("2"),
                                             nlohmann::ordered_json("3"), nlohmann::ordered_json(4)})
        loop.pushEvent(overwrite(id, model));
    loop.onReady();
    runUntil([&] { return model->answers.size() == 4; });
    EXPECT_EQ(model->answers, (QStringList{"1:yes:ask", "2:yes:ask", "3:yes:ask", "4:none:ask"}));
    runUntil([&] { return loop.timerRunning(); });
    EXPECT_EQ(loop.currentBatchId(), std::nullopt);
    loop.close();
}

TEST(FileDialogLoop, EventsAppendedWhileAskingRunInTheSameRunAndAFailureDoesNotStopTheLoop)
{
    auto model = std::make_shared<FakeFileModel>();
    FileDialogEventLoop loop;
    model->onAsk = [&](qint64 id) {
        // Pushed from inside question 1, and only then, so event 2 arrives while a run is under
        // way.
        if (id == 1)
            loop.pushEvent(overwrite(2, model));
    };
    model->failOn = 2;
    loop.pushEvent(overwrite(1, model));
    loop.onReady();
    runUntil([&] { return model->answers.size() == 2; });
    // The failed question ends its run, and the timer comes back for the next ones.
    runUntil([&] { return loop.timerRunning(); });
    loop.pushEvent(overwrite(3, model));
    runUntil([&] { return model->answers.size() == 3; });
    EXPECT_EQ(model->answers, (QStringList{"1:none:ask", "2:none:ask", "3:none:ask"}));

    // A question whose model is gone is dropped without asking.
    auto gone = std::make_shared<FakeFileModel>();
    loop.pushEvent(overwrite(4, gone));
    gone.reset();
    runUntil([&] { return loop.pendingCount() == 0 && loop.timerRunning(); });
    loop.close();
    EXPECT_FALSE(loop.timerRunning());
}

class Keys final : public CursorKeySet {
public:
    bool hasKey(const QString& key) const override { return keys.contains(key); }
    void addKey(const QString& key) override { keys.insert(key); }
    QSet<QString> keys;
};

class Image final : public CursorImage {
public:
    // The byte count is given apart from the size, so a test can build an image whose buffer does
    // not fit its width and height.
    Image(int w, int h, qsizetype bytes) : m_w(w), m_h(h), m_bgra(bytes, '\x7f') {}
    QString updateGetKey(double) override
    {
        ++keyCalls;
        return QStringLiteral("peer_1_%1_%2").arg(m_w).arg(m_h);
    }
    const QByteArray& bgra() const override { return m_bgra; }
    int width() const override { return m_w; }
    int height() const override { return m_h; }
    double scale() const override { return 1.0; }
    double hotX() const override { return 2; }
    double hotY() const override { return 3; }
    int keyCalls = 0;

private:
    int m_w;
    int m_h;
    QByteArray m_bgra;
};

TEST(CursorCache, RegistersOncePerKeyAndRefusesAWrongSizedImage)
{
    CustomCursors platform;
    Keys keys;
    EXPECT_FALSE(buildCursorOfCache(platform, keys, nullptr, 1.0));

    Image image(4, 4, 4 * 4 * 4);
    const auto first = buildCursorOfCache(platform, keys, &image, 1.0);
    // The second call finds the key peer_1_4_4 already known, which is why the platform count
    // below stays at 1.
    const auto second = buildCursorOfCache(platform, keys, &image, 1.0);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->hotSpot(), QPoint(2, 3));
    EXPECT_EQ(first->pixmap().size(), QSize(4, 4));
    EXPECT_EQ(platform.count(), 1);
    EXPECT_EQ(keys.keys, QSet<QString>{"peer_1_4_4"});

    // A 5 by 4 image needs 5 * 4 * 4 = 80 bytes and this one has 10. Its key must stay unknown
    // too, or a later good image of that key would pass for registered.
    Image broken(5, 4, 10);
    EXPECT_FALSE(buildCursorOfCache(platform, keys, &broken, 1.0));
    EXPECT_FALSE(keys.keys.contains("peer_1_5_4"));
    EXPECT_EQ(platform.count(), 1);
}

TEST(PlatformHelpers, CoreBackedHelpers)
{
    auto state = std::make_shared<FakeCoreState>();
    FakeCore core(state);
    const QUuid session = QUuid::createUuid();
    // Display -1 stands for all of them: with 3 displays it refreshes 0, 1 and 2, while the next
    // call refreshes display 1 alone.
    await(sessionRefreshVideo(core, session, -1, 3));
    await(sessionRefreshVideo(core, session, 1, 3));
    const QString id = session.toString(QUuid::WithoutBraces);
    EXPECT_EQ(state->refreshes, (QStringList{id + "/0", id + "/1", id + "/2", id + "/1"}));

    await(start_service(core, false));
    await(start_service(core, true));
    EXPECT_EQ(state->calls, (QStringList{"setOption stop-service=Y", "setOption stop-service="}));

    state->printerNames = R"(["Office", "Veskara Printer", "Lab"])";
    // The application's own printer is left out by its name; an empty or unreadable list gives no
    // printers rather than an error.
    EXPECT_EQ(getPrinterNames(core, "Veskara"), (QStringList{"Office", "Lab"}));
    state->printerNames = "";
    EXPECT_TRUE(getPrinterNames(core, "Veskara").isEmpty());
    state->printerNames = "[not json";
    EXPECT_TRUE(getPrinterNames(core, "Veskara").isEmpty());

    EXPECT_EQ(nonBreaking("a b  c"), QString("a\u00A0b\u00A0\u00A0c"));
    EXPECT_FALSE(loadIcon(16).isNull());
    EXPECT_EQ(loadIcon(16).size(), QSize(16, 16));
}

TEST(PlatformHelpers, AppNameIsAskedAgainUntilTheCoreGivesOne)
{
    auto state = std::make_shared<FakeCoreState>();
    FakeCore core(state);
    state->appName = "";
    AppName name(core);
    EXPECT_EQ(name.value(), "");
    // An empty name is not kept, so this asks a second time. The third read gets "Veskara", which
    // is kept, and "Other" is never seen.
    EXPECT_EQ(name.value(), "");
    EXPECT_EQ(state->appNameReads, 2);
    state->appName = "Veskara";
    EXPECT_EQ(name.value(), "Veskara");
    state->appName = "Other";
    EXPECT_EQ(name.value(), "Veskara");
    EXPECT_EQ(state->appNameReads, 3);
}

TEST(PlatformHelpers, PeriodicImmediateRunsAtOnceThenEveryInterval)
{
    ManualClock clock;
    int runs = 0;
    auto timer = periodic_immediate(clock, 50ms, [&]() -> QCoro::Task<> {
        ++runs;
        co_return;
    });
    EXPECT_EQ(runs, 0) << "queued, not run inside the call";
    clock.advance(0ms);
    EXPECT_EQ(runs, 1) << "at once";
    clock.advance(49ms);
    EXPECT_EQ(runs, 1);
    clock.advance(1ms);
    EXPECT_EQ(runs, 2);
    // Two intervals of 50 ms fit in this step, so the count goes from 2 to 4.
    clock.advance(100ms);
    EXPECT_EQ(runs, 4);
    timer->stop();
    EXPECT_FALSE(timer->isActive());
    clock.advance(200ms);
    EXPECT_EQ(runs, 4) << "stopped";

    // A timer that goes before its first run never runs.
    runs = 0;
    timer = periodic_immediate(clock, 50ms, [&]() -> QCoro::Task<> {
        ++runs;
        co_return;
    });
    timer.reset();
    clock.advance(200ms);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST(HostChannel, AnswersTheHostsBooleanAndFalseWithoutAHost)
{
    // A fresh name for each run, so no other server can be listening when the first call expects
    // no host.
    const QString name =
        QStringLiteral("veskara-host-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    TxPlatformChannel channel(name);
    EXPECT_FALSE(await(channel.bumpMouse(1, 2)));

    QLocalServer host;
    ASSERT_TRUE(host.listen(name));
    QByteArray request;
    // The handler reads this variable when a request arrives, so changing it below changes the
    // next reply.
    QByteArray answer = "true\n";
    QObject::connect(&host, &QLocalServer::newConnection, [&] {
        QLocalSocket* socket = host.nextPendingConnection();
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [&, socket] {
            request = socket->readLine().trimmed();
            socket->write(answer);
            socket->flush();
        });
    });
    EXPECT_TRUE(await(channel.bumpMouse(-3, 4)));
    EXPECT_EQ(request, R"({"method":"bumpMouse","arguments":{"dx":-3,"dy":4}})");
    // Valid JSON but a string, not a boolean, so it counts as false.
    answer = "\"yes\"\n";
    EXPECT_FALSE(await(channel.bumpMouse(0, 0)));
}

} // namespace
