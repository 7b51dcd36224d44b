// Quality figures, recording and elevation of a session.
#include "session_fixture.h"

#include "models/elevation_model.h"
#include "models/quality_monitor_model.h"
#include "models/recording_model.h"

#include <gtest/gtest.h>

using testing_support::await;

namespace {

Display plain()
{
    return Display{};
}

} // namespace

// Each test gets a session that is made but not started, with three displays set by hand. Quality
// events go directly into the model through status, without passing the stream.
class QualityRecordingTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        startCore();
        session = makeSession();
        // Three displays make the indexes 0 to 2 valid and give three rates when all displays are
        // shown.
        session->ffiModel().pi->displays.set({plain(), plain(), plain()});
        session->qualityMonitorModel().addObserver([this] { ++qualityNotified; });
    }

    QualityMonitorModel& quality() { return session->qualityMonitorModel(); }
    // Works on a copy, so the caller's fields stay without the added event name.
    void status(const Json& fields)
    {
        Json event = fields;
        event["name"] = "update_quality_status";
        quality().updateQualityStatus(event);
    }

    std::shared_ptr<FFI> session;
    // Counts notifications from the quality model, which shows whether an event was told to
    // observers or broken off.
    int qualityNotified = 0;
};

TEST_F(QualityRecordingTest, FrameRatesFollowTheShownDisplays)
{
    struct Row {
        const char* name;
        int current;
        const char* fps;
        std::optional<QString> expected;
    };
    // The rows share one session, so a row that keeps its figure expects that of the row before.
    // With all displays shown (-1), the first row reads 30 for display 0, 0 for display 1 and 0
    // for the missing display 2. Display 2 has no rate in {"0":25}, so "0" stays.
    const std::vector<Row> rows{
        {"all-displays", -1, R"({"0":30,"1":0})", QString("30 0 0")},
        {"all-displays-empty-keeps", -1, "{}", QString("30 0 0")},
        {"one-display", 0, R"({"0":0})", QString("0")},
        {"other-display-keeps", 2, R"({"0":25})", QString("0")},
        {"texts-too", 1, R"({"1":"12"})", QString("12")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        session->ffiModel().pi->currentDisplay = row.current;
        // The rates travel as a JSON text inside the event, not as a nested object.
        status({{"fps", row.fps}});
        EXPECT_EQ(quality().data().fps, row.expected);
    }
    // Rows that keep the old figure notify as well, so the count equals the number of rows.
    EXPECT_EQ(qualityNotified, int(rows.size()));
}

TEST_F(QualityRecordingTest, EmptyValuesKeepAndAMalformedEventTellsNobody)
{
    status({{"speed", "1.2MB/s"},
            {"delay", "20"},
            {"target_bitrate", "800"},
            {"codec_format", "VP9"},
            {"chroma", "4:2:0"}});
    // An empty text counts as no value: the speed stays while the delay goes from 20 to 25.
    status({{"speed", ""}, {"delay", "25"}});
    EXPECT_EQ(quality().data().speed, QString("1.2MB/s"));
    EXPECT_EQ(quality().data().delay, QString("25"));
    EXPECT_EQ(qualityNotified, 2);

    // The unreadable rates break off the update halfway. The speed is already stored, the delay is
    // not reached, and observers are not told, so the count stays at 2.
    status({{"speed", "2MB/s"}, {"fps", "not json"}, {"delay", "99"}});
    EXPECT_EQ(quality().data().speed, QString("2MB/s")) << "set before the failing key";
    EXPECT_EQ(quality().data().delay, QString("25")) << "after it: unchanged";
    // A number where a text is expected also breaks off the update without a notification.
    status({{"codec_format", 7}});
    EXPECT_EQ(quality().data().codecFormat, QString("VP9"));
    EXPECT_EQ(qualityNotified, 2);
}

TEST_F(QualityRecordingTest, TheQualityMonitorIsShownByTheSessionsToggle)
{
    standin_set_answer("session_get_toggle_option", "true");
    await(quality().checkShowQualityMonitor(session->sessionId()));
    // The second check reads the same answer, and an unchanged value notifies nobody, so the count
    // stays at 1.
    await(quality().checkShowQualityMonitor(session->sessionId()));
    EXPECT_TRUE(quality().show());
    EXPECT_EQ(qualityNotified, 1);
    // An answer of "null" counts as switched off.
    standin_set_answer("session_get_toggle_option", "null");
    await(quality().checkShowQualityMonitor(session->sessionId()));
    EXPECT_FALSE(quality().show());
}

TEST_F(QualityRecordingTest, RecordingChangesAreToldWithAToastUnlessSilent)
{
    RecordingModel& recording = session->recordingModel();
    int notified = 0;
    recording.addObserver([&] { ++notified; });
    recording.updateStatus(true);
    // Repeating the present status is no change: it brings neither a notification nor a toast.
    recording.updateStatus(true);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(ui.calls.filter("toast").size(), 1);
    EXPECT_TRUE(ui.calls.contains("toast Sitzungsaufzeichnung gestartet"));
    // The second argument suppresses only the toast. Observers are still told.
    recording.updateStatus(false, true);
    EXPECT_EQ(notified, 2);
    EXPECT_EQ(ui.calls.filter("toast").size(), 1) << "silent";
    // Started silently, so that the following stop is a real change with a toast of its own.
    recording.updateStatus(true, true);
    recording.updateStatus(false);
    EXPECT_TRUE(ui.calls.contains(
        "toast Aufnahme beendet. MP4 wird gespeichert; die Bestätigung mit Speicherort folgt."));
}

TEST_F(QualityRecordingTest, ToggleRefreshesBeforeStartingAndWaitsForTheCore)
{
    RecordingModel& recording = session->recordingModel();
    await(recording.toggle());
    EXPECT_TRUE(callsOf("session_record_screen").empty()) << "no session started yet";

    session->start("peer1");
    settle();
    // With all displays shown, the refresh has to be asked for -1 rather than for a single
    // display.
    session->ffiModel().pi->currentDisplay = -1;
    ui.calls.clear();
    await(recording.toggle());
    settle();
    EXPECT_EQ(ui.calls.filter("sessionRefreshVideo").value(0), "sessionRefreshVideo -1 2");
    ASSERT_EQ(callsOf("session_record_screen").size(), 1u);
    EXPECT_EQ(callsOf("session_record_screen").back().at("start"), true);
    EXPECT_FALSE(recording.isRecording()) << "only the core's event changes it";

    // Plays the part of the core's event. Now that recording is on, the next toggle has to ask for
    // a stop, which needs no video refresh.
    recording.updateStatus(true, true);
    ui.calls.clear();
    await(recording.toggle());
    settle();
    EXPECT_TRUE(ui.calls.filter("sessionRefreshVideo").isEmpty());
    EXPECT_EQ(callsOf("session_record_screen").back().at("start"), false);
}

TEST(ElevationModelRecord, AWindowsPeerWithoutItsSecureSequenceCanBeAsked)
{
    struct Row {
        const char* platform;
        bool sas;
        bool canElevate;
    };
    // Asking needs both a Windows platform and sasEnabled being false. The Linux row has the same
    // flag as the first but fails on the platform.
    for (const Row& row :
         {Row{"Windows", false, true}, Row{"Windows", true, false}, Row{"Linux", false, false}}) {
        SCOPED_TRACE(std::string(row.platform) + (row.sas ? " sas" : ""));
        PeerInfo pi;
        pi.platform = row.platform;
        pi.sasEnabled = row.sas;
        ElevationModel model;
        // Set beforehand, so that the reset by onPeerInfo can be seen.
        model.running = true;
        model.onPeerInfo(pi);
        EXPECT_EQ(model.canElevate, row.canElevate);
        EXPECT_FALSE(model.running);
    }
}
