// The session bundle against the stand-in core: registration, the stream listener, the frame
// handshake and closing.
#include "session_fixture.h"

#include "models/canvas_model.h"
#include "models/shared_state.h"
#include "models/terminal_model.h"

#include <gtest/gtest.h>

using testing_support::await;
using testing_support::runUntil;

namespace {

// Takes the place of a terminal and records how often it was disposed of and which responses
// reached it, in order.
class CountingTerminal final : public TerminalModel {
public:
    void dispose() override { ++disposed; }
    void handleTerminalResponse(const Json& event) override { responses.push_back(event); }
    int disposed = 0;
    std::vector<Json> responses;
};

} // namespace

// Tests drive a session through its stream: post adds an item, standin_make_frame offers a frame,
// and runUntil waits for a call or state that shows the work is done. The first number of an item
// picks its kind: 0 for an event text, 1 for a frame of a display, 2 for a texture.
class SessionBundleTest : public SessionFixture {};

TEST_F(SessionBundleTest, DecodesFramesAtDisplaySizeAndHandsEachBackOnce)
{
    startCore();
    auto session = makeSession();
    int images = 0;
    session->imageModel().addObserver([&] { ++images; });
    int firstImages = 0;
    session->imageModel().addCallbackOnFirstImage([&](const QString& peerId) {
        EXPECT_EQ(peerId, "peer1");
        ++firstImages;
    });
    session->start("peer1");
    EXPECT_EQ(session->id(), "peer1");
    ASSERT_TRUE(waitForPeerInfo(*session));
    EXPECT_EQ(session->ffiModel().pi->displaysCount.value(), 2);

    for (int frame = 1; frame <= 3; ++frame) {
        // A frame is made only after the one before was handed back, so three frames must give
        // three images. The wait accepts more calls than expected, so the exact count is checked
        // once everything has settled.
        ASSERT_EQ(standin_make_frame(sessionText(*session).c_str(), 0), 1);
        ASSERT_TRUE(runUntil([&] { return callsFor("session_next_rgba", *session) >= frame; }));
    }
    settle();
    EXPECT_EQ(callsFor("session_next_rgba", *session), 3);
    EXPECT_EQ(images, 3);
    EXPECT_EQ(firstImages, 1);
    EXPECT_TRUE(framesInFlight(*session).empty());
    ASSERT_TRUE(session->imageModel().image());
    EXPECT_EQ(session->imageModel().image()->size(), QSize(64, 32));
    EXPECT_FALSE(session->ffiModel().waitForFirstImage.value());

    // Closing first stores the canvas and ends with session_close as the last call to the core. By
    // then the image is dropped and the id is empty.
    await(session->close());
    EXPECT_EQ(callsFor("session_close", *session), 1);
    EXPECT_EQ(callNames(callLog()).back(), "session_close");
    EXPECT_FALSE(session->imageModel().image());
    EXPECT_EQ(session->id(), "");
    EXPECT_EQ(callsFor("session_set_flutter_option", *session), 1)
        << "an image was shown: the canvas is kept";
    // At scale 1 the offset is half of view minus display: (0 - 64) / 2 = -32 and (0 - 32) / 2 =
    // -16.
    const auto canvas = callsOf("session_set_flutter_option").back();
    EXPECT_EQ(canvas.at("k"), "canvas");
    EXPECT_EQ(
        Json::parse(canvas.at("v").get<std::string>()).dump(),
        R"({"xCursor":1.0,"yCursor":1.0,"xCanvas":-32.0,"yCanvas":-16.0,"scale":1.0,"currentDisplay":0})")
        << "the first frame put the cursor just inside the display's origin and centred the 64 x 32 display "
           "in the test's empty view";
}

TEST_F(SessionBundleTest, EveryFrameItemGetsExactlyOneNextRgba)
{
    startCore();
    auto session = makeSession();
    session->start("peer1");
    ASSERT_TRUE(waitForPeerInfo(*session));
    const std::string sid = sessionText(*session);
    // Counting starts here, so that calls made while the session started do not disturb the sums
    // below.
    const int before = callsFor("session_next_rgba", *session);

    struct Row {
        const char* name;
        std::function<void()> send;
    };
    const Row rows[] = {
        // Display 5 is no display of the peer: its size is 0.
        {"size-0", [&] { post(*session, Json::parse("[1, 5]")); }},
        // A size without a buffer behind it.
        {"no-buffer",
         [&] {
             // The pushed size gets the frame past the check for size 0, so that it fails at the
             // missing buffer instead.
             standin_push_answer("session_get_rgba_size", "4096");
             post(*session, Json::parse("[1, 5]"));
         }},
        // The core fails the size query.
        {"error",
         [&] {
             // Display 0 does exist, so the failing query is the reason that this frame gives no
             // image.
             standin_set_failure("session_get_rgba_size", "1", "broken", nullptr);
             post(*session, Json::parse("[1, 0]"));
         }},
    };
    int expected = before;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.send();
        ++expected;
        ASSERT_TRUE(runUntil([&] { return callsFor("session_next_rgba", *session) >= expected; }));
        // Takes the row's answer away again, so that it cannot affect the next frame.
        standin_clear_answer("session_get_rgba_size");
    }
    // The wait in the loop would also pass with a surplus call. Settling first lets such a call
    // arrive before the exact comparison.
    settle();
    EXPECT_EQ(callsFor("session_next_rgba", *session), expected);
    EXPECT_FALSE(session->imageModel().image());
    EXPECT_TRUE(session->ffiModel().waitForFirstImage.value()) << "no frame with a buffer came";

    // A negative display asks the core nothing.
    post(*session, Json::parse("[1, -1]"));
    // No call is expected, so there is nothing to wait for. Settling gives an unwanted one time to
    // show up.
    settle();
    EXPECT_EQ(callsFor("session_next_rgba", *session), expected);
    await(session->close());
}

TEST_F(SessionBundleTest, AFrameOfTheWrongSizeClearsTheImageAndIsStillHandedBack)
{
    startCore();
    auto session = makeSession();
    session->start("peer1");
    ASSERT_TRUE(waitForPeerInfo(*session));
    const std::string sid = sessionText(*session);
    // A good frame comes first, because the clearing below can only be seen if there is an image
    // to lose.
    ASSERT_EQ(standin_make_frame(sid.c_str(), 0), 1);
    ASSERT_TRUE(runUntil([&] { return session->imageModel().image().has_value(); }));

    // The peer information now says display 0 is larger than the frames the core sends.
    Json info = Json::parse(R"({"name":"peer_info","version":"1.4.6","username":"u","hostname":"h",
        "platform":"Linux","sas_enabled":"false","current_display":"0","features":"{}"})");
    // One column more than the core's frames have: 65 x 32 is 2080 pixels, while a frame of 64 x
    // 32 brings 2048.
    info["displays"] = R"([{"x":0,"y":0,"width":65,"height":32}])";
    LogCapture log;
    post(*session, Json::array({0, info.dump()}));
    // The frame below must be decoded with the new size, so the new displays have to be in place
    // before it is made.
    ASSERT_TRUE(runUntil([&] { return session->ffiModel().pi->displays.value().value(0).width == 65; }));
    const int before = callsFor("session_next_rgba", *session);
    ASSERT_EQ(standin_make_frame(sid.c_str(), 0), 1);
    // Decoding fails, but the frame still has to be handed back exactly once, so the count goes up
    // by one.
    ASSERT_TRUE(runUntil([&] { return callsFor("session_next_rgba", *session) == before + 1; }));
    EXPECT_FALSE(session->imageModel().image());
    EXPECT_TRUE(log.contains("ImageDescriptor.raw failed: "));

    // Now the peer lists no display at all: a frame has no rectangle and decodes at 0 by 0.
    info["displays"] = "[]";
    post(*session, Json::array({0, info.dump()}));
    ASSERT_TRUE(runUntil([&] { return session->ffiModel().pi->displays.value().isEmpty(); }));
    // Without a rectangle the decoding fails again, and this second frame also has to be handed
    // back: two more calls than before.
    ASSERT_EQ(standin_make_frame(sid.c_str(), 0), 1);
    ASSERT_TRUE(runUntil([&] { return callsFor("session_next_rgba", *session) == before + 2; }));
    EXPECT_FALSE(session->imageModel().image());
    EXPECT_TRUE(log.contains("0 x 0 pixels"));
    await(session->close());
}

TEST_F(SessionBundleTest, AFirstImageWhoseSetUpWaitsIsDroppedByACloseMeanwhile)
{
    startCore();
    auto session = FFI::create(environment());
    session->start("peer1");
    ASSERT_TRUE(waitForPeerInfo(*session));
    QImage picture(4, 4, QImage::Format_RGBA8888);
    picture.fill(Qt::red);
    // The task runs from the call up to its first wait and is deliberately not awaited yet, so
    // that the close can overtake it.
    auto first = session->imageModel().update(picture); // waits on the core for the canvas
    auto close = session->close();
    // The close is awaited before the update, so the update completes on a session that is already
    // closed. It has to notice this and drop the picture.
    await(std::move(close));
    await(std::move(first));
    EXPECT_FALSE(session->imageModel().image()) << "stored after the close";
}

TEST_F(SessionBundleTest, CloseEventStopsTheListener)
{
    startCore();
    auto session = makeSession();
    int images = 0;
    session->imageModel().addObserver([&] { ++images; });
    session->start("peer1");
    ASSERT_TRUE(waitForPeerInfo(*session));
    LogCapture log;
    // The frame and the fingerprint are queued behind the close, so they are in the stream when
    // the listener stops. Neither may be handled, which is why even the size of the frame is not
    // asked for.
    post(*session, Json::array({0, "close"}));
    post(*session, Json::parse("[1, 0]"));
    post(*session, Json::array({0, R"({"name":"fingerprint","fingerprint":"late"})"}));
    settle();
    EXPECT_TRUE(session->closed());
    EXPECT_TRUE(log.contains("Exit session event loop"));
    EXPECT_EQ(callsFor("session_next_rgba", *session), 0);
    EXPECT_EQ(callsFor("session_get_rgba_size", *session), 0);
    EXPECT_EQ(images, 0);
}

TEST_F(SessionBundleTest, BadEventsAreLoggedAndTheStreamGoesOn)
{
    startCore();
    auto session = makeSession();
    // The fingerprint is read from a shared state, which has to exist for the peer before the
    // session can write to it.
    initSharedStates(registry, "peer1");
    session->start("peer1");
    ASSERT_TRUE(waitForPeerInfo(*session));
    LogCapture log;
    post(*session, Json::array({0, "{not json"}));
    post(*session, Json::array({0, "[1,2]"}));
    post(*session, Json::array({0, R"({"fingerprint":"no name"})"}));
    post(*session, Json::array({0, R"({"name":"Fingerprint","fingerprint":"case"})"}));
    post(*session, Json::array({0, R"({"name":"chat_server_mode","id":7})"}));
    // The one good event comes last. Items are handled in order, so its value in the state shows
    // that the bad ones before it have been dealt with and did not end the stream.
    post(*session, Json::array({0, R"({"name":"fingerprint","fingerprint":"ab:cd"})"}));
    ASSERT_TRUE(runUntil([&] { return FingerprintState::find(registry, "peer1").value() == "ab:cd"; }));
    // Three events fail to decode: the broken text, the array and the object without a name.
    // "Fingerprint" decodes well but matches no event name, because case counts, and is logged in
    // another way.
    EXPECT_EQ(log.lines().filter("json.decode fail1(): ").size(), 3);
    EXPECT_TRUE(log.contains("Event is not handled in the fixed branch: Fingerprint"));
    await(session->close());
}

TEST_F(SessionBundleTest, TextureEventsRunTheFirstFrameWorkOnlyWhenSupported)
{
    startCore();
    auto session = makeSession();
    session->start("peer1");
    ASSERT_TRUE(waitForPeerInfo(*session));
    LogCapture log;
    // The flag at the end marks a GPU texture. Such an item is only logged, and the session goes
    // on waiting for its first image.
    post(*session, Json::parse("[2, 0, true]"));
    settle();
    EXPECT_TRUE(log.contains("the gpuTexture is not supported."));
    EXPECT_TRUE(session->ffiModel().waitForFirstImage.value());

    // With the flag off, the item counts as a first frame although no pixels come with it: the
    // waiting ends and its dialogs are dismissed.
    post(*session, Json::parse("[2, 0, false]"));
    ASSERT_TRUE(runUntil([&] { return !session->ffiModel().waitForFirstImage.value(); }));
    EXPECT_TRUE(ui.calls.contains("dismissAll"));
    // The dialog's tag is built from the session id without braces, so only this session's waiting
    // dialog is meant.
    EXPECT_TRUE(ui.calls.contains("dismissByTag " + session->sessionId().toString(QUuid::WithoutBraces) +
                                  "-waiting-for-image"));
    await(session->close());
}

TEST_F(SessionBundleTest, RefusalsRaiseWithTheCoresTextAndOpenNoStream)
{
    Json config = smallPeer();
    // Adds a peer to the configuration whose connection the core turns down with this text.
    config["remote_peers"]["refused"] = Json::parse(R"({"refuse": "Remote desktop is offline"})");
    startCore(config);

    struct Row {
        const char* name;
        QString peer;
        SessionStartOptions options;
        QString message;
    };
    SessionStartOptions noDisplays;
    noDisplays.tabWindowId = 0;
    noDisplays.display = 1;
    // The copy also gets a list of displays, so it passes the check that stops noDisplays. It then
    // fails in the core, because no session to peer1 is running that it could join.
    SessionStartOptions notLive = noDisplays;
    notLive.displays = QList<qint32>{1};
    const Row rows[] = {
        {"refused", "refused", {}, "Remote desktop is offline"},
        {"display-without-displays", "peer1", noDisplays,
         "Unreachable, failed to add existed session to peer1, the displays is null while display is 1"},
        {"attach-refused", "peer1", notLive, "Unreachable, failed to add existed session to peer1, "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto session = makeSession();
        try {
            session->start(row.peer, row.options);
            ADD_FAILURE() << "start did not raise";
        } catch (const SessionStartError& error) {
            // Only the beginning is compared, since the attach message goes on with the core's own
            // words.
            EXPECT_TRUE(QString::fromUtf8(error.what()).startsWith(row.message)) << error.what();
        }
        // After a refusal the session has no id, and neither of the two start calls was made, so
        // no stream was opened.
        EXPECT_EQ(session->id(), "");
        EXPECT_EQ(callsFor("session_start", *session) + callsFor("session_start_with_displays", *session), 0);
    }
}

TEST_F(SessionBundleTest, ADisplayInANewWindowAttachesAndStartsWithItsDisplays)
{
    startCore();
    // Attaching needs a session to the peer that is already running, and its cached data is what
    // the new window replays.
    auto source = makeSession();
    source->start("peer1");
    ASSERT_TRUE(waitForPeerInfo(*source));

    // Plays the main window, which is asked for the cached data. "close":false asks for a copy
    // while the source goes on running. The handler refers to source, so source must outlive the
    // request.
    facility.setMethodHandler(
        MultiWindowFacility::kMainWindowId,
        [&](QString method, WindowCallValue argument, int) -> QCoro::Task<WindowCallValue> {
            EXPECT_EQ(method, "get_cached_session_data");
            EXPECT_EQ(windowCallText(argument), R"({"id":"peer1","close":false})");
            co_return WindowCallValue(JsonText{source->ffiModel().cachedPeerData.toString()});
        });
    auto attached = makeSession();
    SessionStartOptions options;
    options.tabWindowId = MultiWindowFacility::kMainWindowId;
    options.display = 1;
    options.displays = QList<qint32>{1};
    attached->start("peer1", options);
    // A further window joins the existed session under its own id and names its displays at the
    // start, instead of registering a new connection.
    EXPECT_EQ(callsFor("session_add_existed_sync", *attached), 1);
    EXPECT_EQ(callsFor("session_start_with_displays", *attached), 1);
    EXPECT_EQ(attached->currentDisplay(), 1);
    // This request marks the end of the setting up, so the replayed displays and the refresh can
    // be checked after it.
    ASSERT_TRUE(runUntil([&] { return callsFor("session_request_new_display_init_msgs", *attached) == 1; }));
    EXPECT_EQ(attached->ffiModel().pi->displaysCount.value(), 2) << "replayed from the cached data";
    EXPECT_TRUE(ui.calls.contains("sessionRefreshVideo 1 2"));
    await(attached->close());
    await(source->close());
}

TEST_F(SessionBundleTest, AMovedTabKeepsItsSessionAndReplaysTheCachedData)
{
    startCore();
    auto source = makeSession();
    source->start("peer1");
    ASSERT_TRUE(waitForPeerInfo(*source));
    // Puts a recognisable cursor into the cached data, so that the move has more to carry over
    // than the peer information.
    post(
        *source,
        Json::array(
            {0,
             R"({"name":"cursor_data","id":"9","hotx":"0","hoty":"0","width":"1","height":"1","colors":"[0,0,0,0]"})"}));
    ASSERT_TRUE(runUntil([&] {
        for (const Json& entry : source->ffiModel().cachedPeerData.cursorDataList) {
            if (entry.value("id", "") == "9")
                return true;
        }
        return false;
    }));
    // These values are set by hand so that they can be recognised in the moved session, where only
    // the replay can have put them.
    source->ffiModel().setPermissions({{"keyboard", false}});
    source->ffiModel().setConnectionType("peer1", true, false, "Relay");
    // Taken before the close, because closing clears the models even when the core session stays.
    const QString cached = source->ffiModel().cachedPeerData.toString();
    await(source->close(false));
    EXPECT_EQ(callsFor("session_close", *source), 0) << "the core session stays for the moved tab";

    QString request;
    facility.setMethodHandler(MultiWindowFacility::kMainWindowId,
                              [&](QString, WindowCallValue argument, int) -> QCoro::Task<WindowCallValue> {
                                  request = windowCallText(argument);
                                  co_return WindowCallValue(JsonText{cached});
                              });
    // The new object takes over the id of the source, so callsFor counts the calls of both: one
    // session_add_sync from the source, and two session_start, one from each.
    auto moved = FFI::create(environment(), source->sessionId());
    SessionStartOptions options;
    options.tabWindowId = MultiWindowFacility::kMainWindowId;
    moved->start("peer1", options);
    // The fetch waits for the first item of the moved stream.
    ASSERT_EQ(standin_make_frame(sessionText(*moved).c_str(), 0), 1);
    EXPECT_EQ(callsFor("session_add_sync", *moved), 1) << "only the source registered it";
    EXPECT_EQ(callsFor("session_start", *moved), 2);
    ASSERT_TRUE(runUntil([&] { return callsFor("session_request_new_display_init_msgs", *moved) == 1; }));
    // "close":true tells the window that held the tab to give it up, unlike the request for a
    // display in a new window.
    EXPECT_EQ(request, R"({"id":"peer1","close":true})");
    EXPECT_EQ(moved->ffiModel().permissions->at("keyboard"), false);
    EXPECT_EQ(moved->ffiModel().permissions, moved->ffiModel().cachedPeerData.permissions);
    // The peer resends its cursor with the display's init messages.
    EXPECT_GE(moved->ffiModel().cachedPeerData.cursorDataList.size(),
              Json::parse(cached.toStdString()).at("cursorDataList").size());
    EXPECT_EQ(moved->ffiModel().secure, true);
    EXPECT_EQ(moved->ffiModel().direct, false);
    await(moved->close());
}

TEST_F(SessionBundleTest, CloseWithoutTheCoreSessionStillClearsEverything)
{
    startCore();
    auto session = makeSession();
    session->start("peer1");
    ASSERT_TRUE(waitForPeerInfo(*session));
    auto terminal = std::make_shared<CountingTerminal>();
    session->registerTerminalModel(3, terminal);
    // The id arrives once as a text and once as a number. The text "3" finds the registered
    // terminal. No terminal has the id 4, so that response is dropped and the count stays at 1.
    session->routeTerminalResponse(Json::parse(R"({"name":"terminal_response","terminal_id":"3"})"));
    session->routeTerminalResponse(Json::parse(R"({"name":"terminal_response","terminal_id":4})"));
    EXPECT_EQ(terminal->responses.size(), 1u);

    // With false the core is not told to close, but the session still disposes of its terminals
    // once and empties its displays and its id.
    await(session->close(false));
    EXPECT_EQ(terminal->disposed, 1);
    EXPECT_TRUE(session->terminalModels().empty());
    EXPECT_EQ(session->ffiModel().pi->displaysCount.value(), 0);
    EXPECT_EQ(callsFor("session_close", *session), 0);
    EXPECT_EQ(callsFor("session_set_flutter_option", *session), 0) << "no image: no canvas kept";
    EXPECT_EQ(session->id(), "");
}

TEST_F(SessionBundleTest, PendingMonitorRestoreOpensOnlyAValidDisplay)
{
    startCore();
    auto session = makeSession();
    session->start("peer1");
    ASSERT_TRUE(waitForPeerInfo(*session));
    struct Row {
        const char* name;
        int display;
        bool opens;
    };
    // The peer has two displays, so 0 and 1 are valid and 2 is the first index too high. -1 stands
    // for all displays, and -2 is below the range.
    const Row rows[] = {
        {"two-of-two", 2, false}, {"one-of-two", 1, true}, {"all", -1, true}, {"below", -2, false}};
    int switches = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        session->ffiModel().pendingMonitorRestoreDisplay = row.display;
        session->_applyPendingMonitorRestore();
        settle();
        // The flag adds 1 or 0, so the expected total runs 0, 1, 2, 2 over the rows.
        switches += row.opens;
        EXPECT_EQ(callsFor("session_switch_display", *session), switches);
        // The pending display is used up even if it was not valid, so it cannot be tried again
        // later.
        EXPECT_FALSE(session->ffiModel().pendingMonitorRestoreDisplay);
    }
    const auto last = callsOf("session_switch_display").back();
    // The last switch came from the row for all displays, which is sent to the core as the full
    // list of indexes.
    EXPECT_EQ(last.at("value"), Json::parse("[0, 1]"));
    await(session->close());
    // Display 0 would be valid in a running session, so it is the close that keeps the switch from
    // happening.
    session->ffiModel().pendingMonitorRestoreDisplay = 0;
    session->_applyPendingMonitorRestore();
    settle();
    EXPECT_EQ(callsFor("session_switch_display", *session), switches) << "a closed session restores nothing";
}

TEST_F(SessionBundleTest, AFailingFirstFrameStepStillAppliesThePendingRestore)
{
    startCore();
    auto session = makeSession();
    session->start("peer1");
    ASSERT_TRUE(waitForPeerInfo(*session));
    // No scroll style has this name, so reading it raises an error in the middle of the
    // first-frame work.
    standin_set_answer("session_get_scroll_style", "\"sideways\"");
    session->ffiModel().pendingMonitorRestoreDisplay = 1;
    LogCapture log;
    ASSERT_EQ(standin_make_frame(sessionText(*session).c_str(), 0), 1);
    // The restore comes after the failing step, and the switch to display 1 shows that the error
    // did not skip it.
    ASSERT_TRUE(runUntil([&] { return callsFor("session_switch_display", *session) == 1; }));
    EXPECT_FALSE(session->ffiModel().waitForFirstImage.value());
    EXPECT_TRUE(log.contains("Unknown ScrollStyle string value: 'sideways'"));
    // The frame is handed back to the core as well, although its set-up failed and no image was
    // stored.
    ASSERT_TRUE(runUntil([&] { return callsFor("session_next_rgba", *session) == 1; }));
    EXPECT_FALSE(session->imageModel().image()) << "the image's own set-up failed too";
    standin_clear_answer("session_get_scroll_style");
    await(session->close());
}

TEST_F(SessionBundleTest, TextureChoiceNotifiesAsItShould)
{
    startCore();
    auto session = makeSession();
    int notified = 0;
    session->imageModel().addObserver([&] { ++notified; });
    // The core's answer equals the present choice, so nobody is told. The setter below notifies
    // without comparing.
    session->imageModel().updateUserTextureRender();
    EXPECT_EQ(notified, 0) << "unchanged";
    session->imageModel().setUseTextureRender(false);
    EXPECT_EQ(notified, 1) << "set, even unchanged";
    // Now the answer differs from the false that was just set, so reading it again changes the
    // choice and notifies once more.
    standin_set_answer("main_get_use_texture_render", "true");
    session->imageModel().updateUserTextureRender();
    EXPECT_EQ(notified, 2);
    EXPECT_TRUE(session->imageModel().useTextureRender());
    standin_clear_answer("main_get_use_texture_render");
}
