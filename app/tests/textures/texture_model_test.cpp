// The display textures of a session against the stand-in core, the window's pixel-buffer renderer, a
// scripted GPU renderer and a hand-driven clock.
#include "session_fixture.h"

#include "manual_clock.h"

#include "generated_bridge/tavrix_impl.h"

#include "models/gpu_texture.h"
#include "models/pixelbuffer_texture.h"
#include "models/shared_state.h"
#include "models/texture_model.h"
#include "platform/pixelbuffer_texture_renderer.h"

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

using testing_support::await;
using testing_support::runUntil;

namespace {

// GPU textures as a renderer that has them would give: ids from 100, outputs 0x1000 + id.
class ScriptedGpuRenderer final : public TextureMethodChannel {
public:
    // The call is noted before the first suspension, so `calls` shows a request whose answer is
    // still pending. Both arguments are taken by value and so live in the coroutine across the
    // wait.
    QCoro::Task<nlohmann::ordered_json> invokeMethod(QString method,
                                                     nlohmann::ordered_json arguments) override
    {
        calls.append(method);
        // Even a zero sleep suspends until the event loop runs, which leaves the caller room to
        // act between request and answer.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        // The first id is 100, the next 101, so a GPU id is easy to tell from the small ids used
        // elsewhere.
        if (method == "registerTexture")
            co_return nlohmann::ordered_json(m_next++);
        // Id 102 gives 0x1000 + 102 = 0x1066, so a registered address can be traced back to its
        // texture.
        if (method == "output")
            co_return nlohmann::ordered_json(uint64_t(0x1000 + arguments.at("id").get<int64_t>()));
        co_return nlohmann::ordered_json(nullptr);
    }
    QStringList calls;

private:
    int64_t m_next = 100;
};

} // namespace

class TextureModelTest : public SessionFixture {
protected:
    // The displays lie side by side: the second starts at 0 + 64 = 64, the third at 64 + 32 = 96.
    static Json threeDisplays()
    {
        return Json::parse(R"({"remote_peers": {"*": {"fps": 0, "displays": [
            {"x": 0, "y": 0, "width": 64, "height": 32},
            {"x": 64, "y": 0, "width": 32, "height": 16},
            {"x": 96, "y": 0, "width": 16, "height": 16}]}}})");
    }

    // The environment points at the fixture's own renderers, so all sessions made from it share
    // them and textureCount() is a sum over those sessions.
    SessionEnvironment texturedEnvironment()
    {
        SessionEnvironment env = environment();
        env.rgbaRenderer = &renderer;
        env.gpuRenderer = &gpu;
        return env;
    }

    std::shared_ptr<FFI> startSession(const QString& peerId = "peer1")
    {
        auto session = FFI::create(texturedEnvironment());
        session->start(peerId);
        // A function that returns a value cannot use ASSERT, so a failed wait is recorded and the
        // session is returned all the same.
        EXPECT_TRUE(waitForPeerInfo(*session));
        return session;
    }

    // The addresses registered for a display of the session, in order (0 withdraws).
    std::vector<uint64_t> registrations(const FFI& session, int display,
                                        const char* op = "session_register_pixelbuffer_texture")
    {
        std::vector<uint64_t> addresses;
        // Registrations and withdrawals stay in call order, so back() tells the latest state and
        // size() counts both kinds together.
        for (const Json& args : callsOf(op)) {
            if (args.at("sessionId") == sessionText(session) && args.at("display") == display)
                addresses.push_back(args.at("ptr").get<uint64_t>());
        }
        return addresses;
    }

    // Tells two empty cases apart: -2 means the display has no control, -1 that it has one which
    // shows no texture yet.
    static int64_t shown(const FFI& session, int display)
    {
        const auto& controls = session.textureModel().controls();
        const auto it = controls.find(display);
        return it == controls.end() ? -2 : it->second->textureId.value();
    }

    PixelbufferTextureRenderer renderer;
    ScriptedGpuRenderer gpu;
};

TEST_F(TextureModelTest, OneDisplayKeepsItsTexturesAndAllDisplaysAddTheRest)
{
    startCore(threeDisplays());
    auto session = startSession();
    TextureModel& model = session->textureModel();
    ASSERT_TRUE(runUntil([&] { return shown(*session, 0) > 0; })) << "the start made display 0's textures";

    model.updateCurrentDisplay(1);
    model.ensureControl(1); // as the painter does
    EXPECT_EQ(shown(*session, 1), -1) << "the renderer answers on a later turn";
    EXPECT_EQ(shown(*session, 0), -2) << "display 0's control is dropped";
    EXPECT_EQ(model.pixelbufferTextures().size(), 1u);
    ASSERT_TRUE(runUntil([&] { return !registrations(*session, 1).empty(); }));
    EXPECT_GT(shown(*session, 1), 0);
    EXPECT_EQ(registrations(*session, 0).back(), 0u) << "display 0's destroy withdrew it at once";
    // Display 0's texture is withdrawn but not yet closed, because its 100 ms run on the manual
    // clock, which has not moved.
    EXPECT_EQ(renderer.textureCount(), 2);
    clock.advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(runUntil([&] { return renderer.textureCount() == 1; }));

    // Kept to compare identity later: showing all displays has to add to this texture and not
    // replace it.
    const auto kept = model.pixelbufferTextures().at(1);
    // Here -1 selects all displays. It is set in the peer information as well as passed to the
    // model, so that both agree.
    session->ffiModel().pi->currentDisplay = -1;
    model.updateCurrentDisplay(-1);
    EXPECT_EQ(model.pixelbufferTextures().size(), 3u);
    EXPECT_EQ(model.pixelbufferTextures().at(1), kept) << "no second creation";
    ASSERT_TRUE(runUntil([&] { return shown(*session, 0) > 0 && shown(*session, 2) > 0; }));
    // One entry means display 1 was neither withdrawn nor registered again while displays 0 and 2
    // were added around it.
    EXPECT_EQ(registrations(*session, 1).size(), 1u);
    EXPECT_EQ(renderer.textureCount(), 3);
}

TEST_F(TextureModelTest, GpuTypeFollowsToTheCurrentDisplayWithoutMultiUiSessions)
{
    startCore(threeDisplays());
    // Both answers are in place before the session starts, so whatever it asks on the way already
    // gets them.
    standin_set_answer("main_has_gpu_texture_render", "true");
    standin_set_answer("is_support_multi_ui_session", "false");
    auto session = startSession();
    initSharedStates(registry, "peer1");
    // Display 2 becomes the one looked at although the model shows all. This makes it follow a
    // change of type that is addressed to display 0.
    CurrentDisplayState::find(registry, "peer1").set(2);
    session->ffiModel().pi->currentDisplay = -1;
    TextureModel& model = session->textureModel();
    model.updateCurrentDisplay(-1);
    ASSERT_TRUE(
        runUntil([&] { return registrations(*session, 2, "session_register_gpu_texture").size() == 1; }));
    const int64_t rgba0 = model.controls().at(0)->rgbaTextureId;
    const int64_t gpu0 = model.controls().at(0)->gpuTextureId;
    const int64_t gpu2 = model.controls().at(2)->gpuTextureId;
    ASSERT_GE(gpu0, 100);
    EXPECT_EQ(registrations(*session, 2, "session_register_gpu_texture").front(), uint64_t(0x1000 + gpu2));
    // Having a GPU texture is not enough: until the type is switched the control shows its
    // pixel-buffer id.
    EXPECT_EQ(shown(*session, 0), rgba0);

    model.setTextureType(0, true);
    EXPECT_EQ(shown(*session, 0), gpu0);
    EXPECT_EQ(shown(*session, 2), gpu2) << "the display looked at switches too";
    // Display 1 is neither the one named nor the one looked at, so it keeps its type. This rules
    // out a switch of all displays.
    EXPECT_NE(shown(*session, 1), model.controls().at(1)->gpuTextureId);

    // A display without a control gets one that shows nothing yet.
    model.setTextureType(5, false);
    // The result is -1 and not -2, so the call created the control.
    EXPECT_EQ(shown(*session, 5), -1);
    // The id is stored while the type is still pixel buffer, and comes to light when the type
    // changes below.
    model.setGpuTextureId(5, 7);
    EXPECT_EQ(shown(*session, 5), -1) << "not a GPU display";
    model.setTextureType(5, true);
    EXPECT_EQ(shown(*session, 5), 7);
}

TEST_F(TextureModelTest, DisposalWithdrawsThenClosesOneHundredMillisecondsLater)
{
    startCore();
    auto session = startSession();
    ASSERT_TRUE(runUntil([&] { return registrations(*session, 0).size() == 1; }));
    const uint64_t address = registrations(*session, 0).front();
    // The address the core received is the one the renderer gives for the texture's key.
    EXPECT_EQ(address, *renderer.texturePtr(session->textureModel().pixelbufferTextures().at(0)->textureKey));

    // Not awaited yet: the task runs up to its first wait within this call, so the withdrawal is
    // visible on the next line while the close is still to come.
    auto dispose = session->textureModel().onRemotePageDispose(true);
    EXPECT_EQ(registrations(*session, 0), (std::vector<uint64_t>{address, 0}));
    // Taken in two steps, 99 ms and then 1 ms, to pin the limit at exactly 100 ms.
    clock.advance(std::chrono::milliseconds(99));
    testing_support::drainEvents();
    EXPECT_EQ(renderer.textureCount(), 1) << "closed before the 100 ms";
    clock.advance(std::chrono::milliseconds(1));
    await(std::move(dispose));
    EXPECT_EQ(renderer.textureCount(), 0);
    // The key goes back to -1 after the close, which marks the texture as having nothing left to
    // close.
    EXPECT_EQ(session->textureModel().pixelbufferTextures().at(0)->textureKey, -1);

    // A second disposal finds nothing to do; a session kept open closes without withdrawing.
    await(session->textureModel().onRemotePageDispose(true));
    auto other = startSession("peer2");
    ASSERT_TRUE(runUntil([&] { return registrations(*other, 0).size() == 1; }));
    // The clock is not advanced here. Without a withdrawal there is no delay to sit out, and if
    // there were one this await would not finish.
    await(other->textureModel().onRemotePageDispose(false));
    EXPECT_EQ(registrations(*other, 0).size(), 1u);
    EXPECT_EQ(renderer.textureCount(), 0);
}

TEST_F(TextureModelTest, DisposalWithdrawsEveryTextureAtOnceAndClosesThemAfterOneWait)
{
    startCore(threeDisplays());
    auto session = startSession();
    session->ffiModel().pi->currentDisplay = -1;
    session->textureModel().updateCurrentDisplay(-1);
    // Exactly one entry for each display first, so that a 0 at the end of a list later can come
    // from the disposal alone.
    ASSERT_TRUE(runUntil([&] {
        return registrations(*session, 0).size() == 1 && registrations(*session, 1).size() == 1 &&
               registrations(*session, 2).size() == 1;
    }));
    auto dispose = session->textureModel().onRemotePageDispose(true);
    for (int display : {0, 1, 2})
        EXPECT_EQ(registrations(*session, display).back(), 0u) << display;
    // The clock moves once by 100 ms. Waiting for one texture after another would need 300 ms and
    // leave the await hanging.
    clock.advance(std::chrono::milliseconds(100));
    await(std::move(dispose));
    EXPECT_EQ(renderer.textureCount(), 0) << "three textures after one 100 ms wait";
}

TEST_F(TextureModelTest, AGpuTextureRemovedWhileTheRendererMakesItIsNeverRegistered)
{
    startCore();
    auto session = startSession();
    // Driven directly and not through the model, so that create and destroy follow each other
    // without an event loop turn between them.
    auto texture = std::make_shared<GpuTexture>(&gpu, true);
    texture->create(3, session->sessionId(), session);
    await(texture->destroy(true, session)); // the renderer has not answered "registerTexture" yet
    // The id to unregister is unknown until the renderer answers, so this call can come only after
    // that answer.
    ASSERT_TRUE(runUntil([&] { return gpu.calls.contains("unregisterTexture"); }));
    // Gives late calls a chance to appear before the checks that nothing more happened.
    settle();
    EXPECT_EQ(gpu.calls, (QStringList{"registerTexture", "unregisterTexture"})) << "no output asked for";
    EXPECT_TRUE(registrations(*session, 3, "session_register_gpu_texture").empty());
    EXPECT_EQ(texture->registeredAddress(), std::nullopt);
}

// A tab moved to another window keeps its core session: the giving window withdraws before it answers
// the cached data, the taking window registers again once the data arrived, and the giver's disposal
// closes its textures no sooner than 100 ms after the withdrawal.
TEST_F(TextureModelTest, HandOverWithdrawsBeforeTheAnswerAndTheTakerRegistersAgain)
{
    startCore();
    auto giver = startSession();
    ASSERT_TRUE(runUntil([&] { return registrations(*giver, 0).size() == 1; }));
    const uint64_t giverAddress = registrations(*giver, 0).front();

    // The taker gets its own renderer and clock, so that its textures can be counted apart and its
    // time stands still while the giver's moves.
    PixelbufferTextureRenderer takerRenderer;
    ManualClock takerClock;
    facility.setMethodHandler(MultiWindowFacility::kMainWindowId,
                              [&](QString method, WindowCallValue, int) -> QCoro::Task<WindowCallValue> {
                                  EXPECT_EQ(method, "get_cached_session_data");
                                  // Nothing suspends between this withdrawal and the answer, so
                                  // the core has seen the 0 before the taker can receive the data.
                                  giver->textureModel().withdrawRegistrations();
                                  co_return WindowCallValue(giver->ffiModel().cachedPeerData.toString());
                              });
    SessionEnvironment env = environment();
    env.windowId = 2;
    env.rgbaRenderer = &takerRenderer;
    env.clock = &takerClock;
    // Empty until the refresh happens, which keeps "no refresh" apart from a refresh with no
    // registrations.
    std::optional<size_t> registrationsAtRefresh;
    ui.onRefresh = [&] { registrationsAtRefresh = registrations(*giver, 0).size(); };
    // The taker joins under the giver's session id, so registrations(*giver) lists the calls of
    // both windows in one sequence.
    auto taker = FFI::create(env, giver->sessionId());
    SessionStartOptions moved;
    moved.tabWindowId = MultiWindowFacility::kMainWindowId;
    taker->start("peer1", moved);
    // The taker's registration has the core send a Texture item, the moved stream's first, which starts
    // the request of the cached data.
    ASSERT_TRUE(runUntil([&] { return registrations(*giver, 0).size() == 4; }));
    const auto order = registrations(*giver, 0);
    const uint64_t takerAddress = order[1];
    EXPECT_NE(takerAddress, giverAddress);
    // The giver withdraws after the taker has already registered, so the taker's address has to
    // follow the 0 once more. Without that last entry the core would be left with the withdrawal
    // as the latest word.
    EXPECT_EQ(order, (std::vector<uint64_t>{giverAddress, takerAddress, 0, takerAddress}));
    ASSERT_TRUE(runUntil([&] { return registrationsAtRefresh.has_value(); })) << "the taker refreshed";
    EXPECT_EQ(*registrationsAtRefresh, 4u) << "registered again before the refresh";
    // The callback holds references to locals of this test, so it is cleared while they still
    // exist.
    ui.onRefresh = {};

    // The giver's page goes 60 ms after the withdrawal: its texture closes 40 ms later, not withdrawn again.
    clock.advance(std::chrono::milliseconds(60));
    // Although false asks for no withdrawal, the close still waits, because the earlier one
    // counts: 100 - 60 = 40 ms remain.
    auto dispose = giver->textureModel().onRemotePageDispose(false);
    testing_support::drainEvents();
    EXPECT_EQ(renderer.textureCount(), 1);
    clock.advance(std::chrono::milliseconds(40));
    await(std::move(dispose));
    EXPECT_EQ(renderer.textureCount(), 0);
    // A fifth entry would be a second 0, which would come after the taker's registration and undo
    // it.
    EXPECT_EQ(registrations(*giver, 0).size(), 4u);
    EXPECT_EQ(takerRenderer.textureCount(), 1);
}

// End to end: with all displays shown the stand-in draws each display into its texture, and the images
// the painter reads show each display's picture, frame after frame.
TEST_F(TextureModelTest, AllDisplaysReachTheirTexturesAtOnce)
{
    // The two sizes differ, so pictures delivered to the wrong texture fail the size checks.
    startCore(Json::parse(R"({"remote_peers": {"*": {"fps": 0, "displays": [
        {"x": 0, "y": 0, "width": 400, "height": 200},
        {"x": 400, "y": 0, "width": 200, "height": 120}]}}})"));
    auto session = startSession();
    TavrixImpl& core = ffi->ffiBind();
    // The core is told to send both displays before the model shows them all.
    await(core.sessionSwitchDisplay(true, session->sessionId(), QList<qint32>{0, 1}));
    session->ffiModel().pi->currentDisplay = -1;
    session->textureModel().updateCurrentDisplay(-1);
    ASSERT_TRUE(runUntil([&] { return shown(*session, 0) > 0 && shown(*session, 1) > 0; }));
    settle();
    EXPECT_FALSE(session->textureModel().controls().at(0)->isGpuTexture) << "the core's Texture items";

    const std::string sid = sessionText(*session);
    const int64_t ids[2] = {shown(*session, 0), shown(*session, 1)};
    QImage first[2];
    for (int display : {0, 1}) {
        ASSERT_EQ(standin_make_frame(sid.c_str(), display), 1);
        // Read without an event loop turn, so the frame has to be in the texture when the call
        // returns. The deep copy keeps this picture for the comparison with the next one.
        first[display] = renderer.latestImage(ids[display]).copy();
        ASSERT_FALSE(first[display].isNull()) << display;
    }
    EXPECT_EQ(first[0].size(), QSize(400, 200));
    EXPECT_EQ(first[1].size(), QSize(200, 120));
    for (int display : {0, 1}) {
        const QImage& image = first[display];
        EXPECT_NE(image.pixelColor(0, image.height() - 1),
                  image.pixelColor(image.width() - 1, image.height() - 1))
            << "a picture, not a fill";
    }
    // Left in the bottom row, clear of the frame number and the moving bar: the display's tint.
    EXPECT_NE(first[0].pixelColor(8, 199), first[1].pixelColor(8, 119)) << "each display has its own tint";
    for (int display : {0, 1}) {
        ASSERT_EQ(standin_make_frame(sid.c_str(), display), 1);
        EXPECT_NE(renderer.latestImage(ids[display]), first[display]) << "the picture moves";
    }
    settle();
    EXPECT_EQ(callsFor("session_next_rgba", *session), 0) << "no frame went through the stream";
    // Two frames were requested above; the comparison is open upwards because others may have been
    // drawn before them.
    EXPECT_GE(renderer.frameCount(ids[0]), 2u);

    // Every texture is withdrawn at once, then closed 100 ms later.
    auto dispose = session->textureModel().onRemotePageDispose(true);
    // Each try moves the clock another 100 ms, so the wait ends no matter at which try it began.
    ASSERT_TRUE(runUntil([&] {
        clock.advance(std::chrono::milliseconds(100));
        return renderer.textureCount() == 0;
    }));
    await(std::move(dispose));
    EXPECT_EQ(registrations(*session, 1).back(), 0u);
    await(session->close());
}
