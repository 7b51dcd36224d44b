// The dispatcher's table of event names and the handlers this piece fills in.
#include "session_fixture.h"

#include "models/cursor_model.h"
#include "models/recording_model.h"
#include "models/shared_state.h"

#include <gtest/gtest.h>

using testing_support::await;
using testing_support::runUntil;

class EventDispatchTest : public SessionFixture {
protected:
    // The listener is made with the peer id, which selects the shared states the handlers write
    // to; it has to match the id given to initSharedStates.
    void dispatch(FFI& session, const char* text, const QString& peerId = "peer1")
    {
        auto dispatcher = session.ffiModel().startEventListener(session.sessionId(), peerId);
        await(dispatcher(Json::parse(text)));
        settle();
    }
};

TEST_F(EventDispatchTest, KnowsExactlyTheFiftyFiveNames)
{
    EXPECT_EQ(FfiModel::knownEventCount(), 55);
    // "send_emptry_dirs" is spelled as the event is really named here, and correcting it would
    // break the match.
    for (const char* name :
         {"peer_info", "sync_peer_hash_password_to_personal_ab", "send_emptry_dirs", "selected_files",
          "exit_relative_mouse_mode", "cm_file_transfer_log", "job_done"})
        EXPECT_TRUE(FfiModel::isKnownEvent(name)) << name;
    // Names are matched exactly: neither letter case nor a trailing space is forgiven.
    for (const char* name : {"Peer_Info", "peer_info ", "close", ""})
        EXPECT_FALSE(FfiModel::isKnownEvent(name)) << name;
}

TEST_F(EventDispatchTest, SessionStateHandlers)
{
    startCore();
    auto session = makeSession();
    initSharedStates(registry, "peer1");
    // ConnectionTypeState is initialised by its own call, before the connection_ready event that
    // fills it.
    ConnectionTypeState::init(registry, "peer1");

    // The flags arrive as the texts "true" and "false". The event names no stream type, so the
    // cached one stays empty, and a connection that is not direct is shown as "_relay".
    dispatch(*session, R"({"name":"connection_ready","secure":"true","direct":"false"})");
    EXPECT_EQ(session->ffiModel().secure, true);
    EXPECT_EQ(session->ffiModel().direct, false);
    EXPECT_EQ(session->ffiModel().cachedPeerData.streamType, "");
    EXPECT_TRUE(ConnectionTypeState::find(registry, "peer1").isValid());
    EXPECT_EQ(ConnectionTypeState::find(registry, "peer1").direct.value(), "_relay");

    // Both cursors are kept in the cached record, while cursor_id selects one of them. The whole
    // cursor_id event is cached, its name included.
    dispatch(*session, R"({"name":"cursor_data","id":"1"})");
    dispatch(*session, R"({"name":"cursor_data","id":"2"})");
    dispatch(*session, R"({"name":"cursor_id","id":"2"})");
    EXPECT_EQ(session->ffiModel().cachedPeerData.cursorDataList.size(), 2u);
    EXPECT_EQ(session->ffiModel().cachedPeerData.lastCursorId.dump(), R"({"name":"cursor_id","id":"2"})");
    EXPECT_EQ(session->cursorModel().currentCursorId(), "2");

    // A missing fingerprint is read as the empty text and does not fail the event.
    dispatch(*session, R"({"name":"fingerprint"})");
    EXPECT_EQ(FingerprintState::find(registry, "peer1").value(), "");
    dispatch(*session, R"({"name":"fingerprint","fingerprint":"12:34"})");
    EXPECT_EQ(FingerprintState::find(registry, "peer1").value(), "12:34");
}

TEST_F(EventDispatchTest, PeerInfoFillsTheRecordAndStartsTheWaitForAnImage)
{
    startCore();
    auto session = makeSession();
    int notified = 0;
    session->ffiModel().addObserver([&] { ++notified; });
    // Start values chosen so that a change shows: a peer with displays turns the wait on and puts
    // the delay back to 1.
    session->ffiModel().waitForFirstImage.set(false);
    session->ffiModel().reconnectTimeout = 8;

    // No displays: the wait and the reconnect delay stay.
    dispatch(*session,
             R"({"name":"peer_info","version":"1.4.6","username":"u","hostname":"h","platform":"Android",
        "sas_enabled":"true","current_display":"0","displays":"[]","features":"{}","resolutions":"[]"})");
    EXPECT_FALSE(session->ffiModel().waitForFirstImage.value());
    EXPECT_EQ(session->ffiModel().reconnectTimeout, 8);
    EXPECT_TRUE(session->ffiModel().pi->isSet.value());
    EXPECT_TRUE(session->ffiModel().pi->sasEnabled);
    EXPECT_TRUE(session->ffiModel().isPeerAndroid());
    // The resolutions are taken out of the cached copy of the event.
    EXPECT_FALSE(session->ffiModel().cachedPeerData.peerInfo.contains("resolutions"));
    EXPECT_EQ(notified, 1);

    // The displays are JSON inside a text, hence the escaped quotes, and are parsed a second time.
    // The first one has scale 3840 / 1920 = 2.
    dispatch(*session,
             R"({"name":"peer_info","version":"1.4.6","username":"u","hostname":"h","platform":"Linux",
        "sas_enabled":"false","current_display":"0","features":"{}",
        "displays":"[{\"x\":0,\"y\":0,\"width\":3840,\"height\":2160,\"scaled_width\":1920},{\"x\":3840,\"y\":0,\"width\":800,\"height\":600}]"})");
    const PeerInfo& pi = *session->ffiModel().pi;
    EXPECT_EQ(pi.displaysCount.value(), 2);
    EXPECT_EQ(pi.scaleOfDisplay(0), 2.0);
    EXPECT_EQ(pi.getDisplayRect(1), QRectF(3840, 0, 800, 600));
    EXPECT_TRUE(session->ffiModel().waitForFirstImage.value());
    EXPECT_EQ(session->ffiModel().reconnectTimeout, 1);

    // A missing required text fails the event after the steps before it.
    LogCapture log;
    // This event has no hostname. The version is stored before the failure, so it is already
    // "2.0", while the display count is still the 2 from the event before.
    dispatch(*session, R"({"name":"peer_info","version":"2.0","username":"u","platform":"Linux"})");
    EXPECT_EQ(pi.version, "2.0");
    EXPECT_EQ(pi.displaysCount.value(), 2);
}

TEST_F(EventDispatchTest, WindowKindRows)
{
    startCore();
    // The same record_status event is sent to two kinds of window: a file transfer session must
    // not start recording, a remote one must.
    auto fileTransfer = makeSession(DesktopType::fileTransfer);
    dispatch(*fileTransfer, R"({"name":"record_status","start":"true","silent":"false"})");
    EXPECT_FALSE(fileTransfer->recordingModel().isRecording());

    auto remote = makeSession(DesktopType::remote);
    dispatch(*remote, R"({"name":"record_status","start":"true","silent":"true"})");
    EXPECT_TRUE(remote->recordingModel().isRecording());
    EXPECT_FALSE(ui.calls.join('\n').contains("toast")) << "a silent start shows no toast";

    LogCapture log;
    dispatch(*remote, R"({"name":"selected_files"})");
    dispatch(*remote, R"({"name":"send_emptry_dirs"})");
    dispatch(*remote, R"({"name":"sync_peer_hash_password_to_personal_ab","id":"1","hash":"h"})");
    // These names have handlers even where the window kind gives them nothing to do, so they must
    // not be reported as unhandled.
    EXPECT_FALSE(log.contains("Event is not handled in the fixed branch"));
    EXPECT_FALSE(log.contains("changePersonalHashPassword")) << "only the main window takes it";
}

TEST_F(EventDispatchTest, UnclaimedGlobalEventsGoToTheLastListener)
{
    startCore();
    initSharedStates(registry, "first");
    initSharedStates(registry, "second");
    auto first = makeSession();
    auto second = makeSession();
    // The order of these two calls decides the test: the later registration replaces the earlier
    // one as receiver of global events.
    first->ffiModel().updateEventListener(first->sessionId(), "first");
    second->ffiModel().updateEventListener(second->sessionId(), "second");
    // Posted on the core's global stream and not through a dispatcher, so it arrives later and has
    // to be waited for.
    standin_post_event("remote,0", R"({"name":"fingerprint","fingerprint":"global"})");
    ASSERT_TRUE(runUntil([&] { return FingerprintState::find(registry, "second").value() == "global"; }));
    EXPECT_EQ(FingerprintState::find(registry, "first").value(), "");

    // The callback outlives its page: with the bundle gone the event is dropped.
    second.reset();
    // Nothing is expected to change now, so there is no condition to wait for; settling gives the
    // event its chance to arrive. The shared state belongs to the registry and can still be read
    // after the session is gone.
    standin_post_event("remote,0", R"({"name":"fingerprint","fingerprint":"later"})");
    settle();
    EXPECT_EQ(FingerprintState::find(registry, "second").value(), "global");
}
