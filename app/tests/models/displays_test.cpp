// The displays a session shows: their rectangle, the sizes told to the core, display switches,
// following the peer, and resolutions.
#include "session_fixture.h"

#include "models/cursor_model.h"
#include "models/shared_state.h"

#include <gtest/gtest.h>

using testing_support::await;

namespace {

// The defaults match a record without those fields: scale 1, and -1 for an original size that is
// not known.
Display display(double x, double y, int width, int height, double scale = 1, int originalWidth = -1,
                int originalHeight = -1)
{
    Display d;
    d.x = x;
    d.y = y;
    d.width = width;
    d.height = height;
    d.scale = scale;
    d.originalWidth = originalWidth;
    d.originalHeight = originalHeight;
    return d;
}

// Takes the four edges, not a width and height, so edges(1920, 0, 3840, 1080) is 1920 wide.
QRectF edges(double left, double top, double right, double bottom)
{
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

} // namespace

TEST(DisplayRecords, ScaledWidthGivesTheScaleAndNeverBelowOne)
{
    struct Row {
        const char* name;
        const char* object;
        double scale;
        // Whether the reader reports the value as invalid. A ratio below one is valid input and is
        // raised to 1 silently; a missing field is silent too.
        bool logged;
    };
    // A text is accepted when it holds an integer: 3000 / "1500" = 2. The fraction and the zero
    // are refused, which is logged, and leave the scale at 1; a zero could not be divided by.
    for (const Row& row : {Row{"half", R"({"width":3840,"scaled_width":1920})", 2, false},
                           Row{"double", R"({"width":1920,"scaled_width":3840})", 1, false},
                           Row{"text", R"({"width":3000,"scaled_width":"1500"})", 2, false},
                           Row{"fraction", R"({"width":1920,"scaled_width":1920.5})", 1, true},
                           Row{"zero", R"({"width":1920,"scaled_width":0})", 1, true},
                           Row{"absent", R"({"width":1920})", 1, false}}) {
        SCOPED_TRACE(row.name);
        // A capture for each row, so that a message logged by an earlier row cannot satisfy this
        // one.
        LogCapture log;
        EXPECT_DOUBLE_EQ(FfiModel::evtToDisplay(Json::parse(row.object)).scale, row.scale);
        EXPECT_EQ(log.contains("Invalid scaled_width ("), row.logged);
    }
    EXPECT_EQ(display(0, 0, 10, 10, 1), display(0, 0, 10, 10, 2, 5, 5))
        << "scale and original size not compared";
}

TEST(DisplayRecords, ASizeThatIntCannotHoldFailsTheRecord)
{
    // Several values would look harmless after a plain narrowing to 32 bits: 4294967297 is 2^32 +
    // 1 and would become 1, and 18446744073709551615 would become -1, the mark for no original
    // size. Others sit just outside the range, such as 2147483648. Sizes given as text are
    // refused, unlike scaled_width.
    for (const char* object :
         {R"({"width":4294967297})", R"({"height":-4294967295})", R"({"width":2147483648})",
          R"({"original_width":18446744073709551615})", R"({"original_height":1e20})",
          R"({"width":-2147483649.0})", R"({"height":"1080"})", R"({"width":1e20})", R"({"height":-1e20})",
          R"({"original_width":3000000000})", R"({"width":"wide"})"}) {
        SCOPED_TRACE(object);
        EXPECT_THROW(FfiModel::evtToDisplay(Json::parse(object)), std::invalid_argument);
    }
    // The two ends of the int range are still accepted, as is a real with a whole value such as
    // 1920.0. This local hides the helper function of the same name.
    const Display edges = FfiModel::evtToDisplay(Json::parse(
        R"({"width":2147483647,"height":-2147483648,"original_width":1920.0,"original_height":0})"));
    EXPECT_EQ(edges.width, 2147483647);
    EXPECT_EQ(edges.height, -2147483648);
    EXPECT_EQ(edges.originalWidth, 1920);
    EXPECT_EQ(edges.originalHeight, 0);
    // Truncation goes towards zero; rounding down would give -1081.
    EXPECT_EQ(FfiModel::evtToDisplay(Json::parse(R"({"height":-1080.7})")).height, -1080)
        << "a real is truncated";
    // The low 32 bits of 4294967297 are 1, so a narrowing read would wrongly take it as true. The
    // flag must be compared at full width.
    EXPECT_FALSE(FfiModel::evtToDisplay(Json::parse(R"({"cursor_embedded":4294967297})")).cursorEmbedded);
}

class DisplaysTest : public SessionFixture {
protected:
    void SetUp() override
    {
        // The base fixture comes first. The shared states use the same peer id that dispatch()
        // passes, so that the handlers and the checks look at the same entries.
        SessionFixture::SetUp();
        startCore();
        session = makeSession();
        initSharedStates(registry, "peer1");
    }

    // Sends the event through the dispatcher like a real one, waits for the handler's result and
    // then settles, so checks placed after it see the finished state.
    void dispatch(const Json& event)
    {
        auto dispatcher = session->ffiModel().startEventListener(session->sessionId(), "peer1");
        await(dispatcher(event));
        settle();
    }

    FfiModel& model() { return session->ffiModel(); }
    // A reference to the session's live record: assigning through it changes what the model reads
    // next.
    PeerInfo& pi() { return *session->ffiModel().pi; }

    // Gives {display, width, height} for each recorded call, in order. The list keeps growing
    // during a test, so tests compare the whole list, its size or its last entry.
    static std::vector<std::array<int64_t, 3>> sizesSent()
    {
        std::vector<std::array<int64_t, 3>> sizes;
        for (const Json& call : callsOf("session_set_size"))
            sizes.push_back({call.at("display").get<int64_t>(), call.at("width").get<int64_t>(),
                             call.at("height").get<int64_t>()});
        return sizes;
    }

    // Numbers arrive as texts, and resolutions as JSON inside a text. The "x" is deliberately no
    // number, to show that original_width then becomes -1 instead of failing the event. No
    // scaled_width is given.
    static Json switchDisplay(const char* index, const char* width = "1280")
    {
        return {{"name", "switch_display"},
                {"display", index},
                {"x", "1920"},
                {"y", "0"},
                {"width", width},
                {"height", "720"},
                {"cursor_embedded", "1"},
                {"original_width", "x"},
                {"resolutions", R"([{"width":800,"height":600}])"}};
    }

    std::shared_ptr<FFI> session;
};

TEST_F(DisplaysTest, RectanglesOfTheShownAndOfAllDisplays)
{
    // The first display is 1920 / 1.5 = 1280 by 1080 / 1.5 = 720 once scaled, which is what tells
    // the scaled and unscaled results apart below.
    pi().displays.set({display(0, 0, 1920, 1080, 1.5), display(1920, 0, 1920, 1080)});
    // An index of -1 stands for all displays shown together.
    pi().currentDisplay = -1;
    EXPECT_EQ(model().displaysRect(), edges(0, 0, 3840, 1080));
    EXPECT_EQ(model().globalDisplaysRect(), edges(0, 0, 3840, 1080)) << "1280 wide ends inside the second";
    pi().currentDisplay = 0;
    EXPECT_EQ(model().displaysRect(), edges(0, 0, 1920, 1080)) << "unscaled";
    pi().platform = "Linux";
    EXPECT_EQ(model().displaysRect(), edges(0, 0, 1280, 720)) << "a Linux peer's displays are scaled";
    // 1001 / 2 = 500.5 becomes 500 in both directions.
    pi().displays.set({display(0, 0, 1001, 1001, 2)});
    EXPECT_EQ(model().globalDisplaysRect(), edges(0, 0, 500, 500)) << "truncated";
    // An index past the end gives no rectangle instead of an out-of-range access; an empty display
    // list, below, gives none either.
    pi().currentDisplay = 5;
    EXPECT_FALSE(model().displaysRect());
    pi().displays.set({});
    EXPECT_FALSE(model().globalDisplaysRect());
}

TEST_F(DisplaysTest, OriginalAndVirtualResolutions)
{
    // With scale 2 the first display is 2560 / 2 = 1280 by 1440 / 2 = 720, equal to its original
    // size. The second has the same pixels at scale 1, so it differs. An original size of 0 by 0
    // marks a virtual display, yet still counts as set.
    pi().displays.set({display(0, 0, 2560, 1440, 2, 1280, 720), display(0, 0, 2560, 1440, 1, 1280, 720),
                       display(0, 0, 800, 600, 1, 0, 0)});
    // Moves the current display before asking, and returns the answers in the order original,
    // original set, virtual.
    const auto at = [&](int index) {
        pi().currentDisplay = index;
        return std::array<bool, 3>{model().isOriginalResolution(), model().isOriginalResolutionSet(),
                                   model().isVirtualDisplayResolution()};
    };
    EXPECT_EQ(at(0), (std::array<bool, 3>{true, true, false}));
    EXPECT_EQ(at(1), (std::array<bool, 3>{false, true, false}));
    EXPECT_EQ(at(2), (std::array<bool, 3>{false, true, true}));
    pi().displays.set({display(0, 0, 800, 600, 1, 0, 0), display(800, 0, 800, 600, 1, 0, 0)});
    EXPECT_EQ(at(-1), (std::array<bool, 3>{false, false, false})) << "all displays shown";
}

TEST_F(DisplaysTest, TheShownRectangleIsRecomputedOnlyWhenItChanges)
{
    pi().displays.set({display(0, 0, 1920, 1080), display(1920, 0, 1280, 720)});
    pi().currentDisplay = 0;
    // There is no earlier rectangle to compare with, so this first call sets it and tells the core
    // the size.
    await(model().updateCurDisplay(session->sessionId()));
    settle();
    EXPECT_EQ(sizesSent(), (std::vector<std::array<int64_t, 3>>{{0, 1920, 1080}}));
    EXPECT_EQ(session->cursorModel().originX(), 0);

    await(model().updateCurDisplay(session->sessionId()));
    settle();
    EXPECT_EQ(sizesSent().size(), 1u) << "an equal rectangle changes nothing";

    // The rectangle grows from 1920 to 1920 + 1280 = 3200 wide, which is a change, so the sizes of
    // both displays are sent.
    pi().currentDisplay = -1;
    // An origin that no display has: it would be overwritten if the update moved the cursor's
    // origin.
    session->cursorModel().updateDisplayOrigin(-7, -7);
    await(model().updateCurDisplay(session->sessionId()));
    settle();
    EXPECT_EQ(session->cursorModel().originX(), -7) << "the left and top edges stayed";
    // The first entry is left from the first update; the other two were sent for the change to all
    // displays.
    EXPECT_EQ(sizesSent(),
              (std::vector<std::array<int64_t, 3>>{{0, 1920, 1080}, {0, 1920, 1080}, {1, 1280, 720}}));

    // Now the left edge moves from 0 to 1920, so the cursor's origin has to follow.
    pi().currentDisplay = 1;
    await(model().updateCurDisplay(session->sessionId()));
    settle();
    EXPECT_EQ(session->cursorModel().originX(), 1920);
    EXPECT_EQ(sizesSent().back(), (std::array<int64_t, 3>{1, 1280, 720}));

    LogCapture log;
    // Display 1 is still the current one and now has no width. The update is reported and no size
    // goes to the core, so the count stays at the four sent before.
    pi().displays.set({display(0, 0, 1920, 1080), display(0, 0, 0, 720)});
    await(model().updateCurDisplay(session->sessionId()));
    settle();
    EXPECT_TRUE(log.contains("invalid display size (0,720)"));
    EXPECT_EQ(sizesSent().size(), 4u);
}

TEST_F(DisplaysTest, SwitchDisplayOfAPeerWithOneUiSession)
{
    pi().displays.set({display(0, 0, 1920, 1080), display(1920, 0, 1920, 1080, 1.5)});
    dispatch(switchDisplay("1"));
    EXPECT_EQ(pi().currentDisplay, 1);
    // Display equality ignores the scale and the original size, so those fields are checked one by
    // one below.
    const Display shown = pi().displays.value().at(1);
    EXPECT_EQ(QRectF(shown.x, shown.y, shown.width, shown.height), QRectF(1920, 0, 1280, 720));
    EXPECT_TRUE(shown.cursorEmbedded);
    EXPECT_DOUBLE_EQ(shown.scale, 1.5) << "the scale the display had";
    EXPECT_EQ(shown.originalWidth, -1);
    EXPECT_EQ(CurrentDisplayState::find(registry, "peer1").value(), 1);
    EXPECT_EQ(pi().resolutions, QList<Resolution>({Resolution{800, 600}}));
    EXPECT_EQ(sizesSent().back(), (std::array<int64_t, 3>{1, 1280, 720}));
}

TEST_F(DisplaysTest, SwitchDisplayWhileAllDisplaysOfAMultiUiPeerAreShown)
{
    pi().isSupportMultiUiSession = true;
    pi().displays.set({display(0, 0, 1920, 1080), display(1920, 0, 1920, 1080)});
    pi().currentDisplay = -1;
    // A value the event does not carry: it would turn into 800 by 600 if the handler took over the
    // event's resolutions.
    pi().resolutions = {Resolution{1, 1}};
    dispatch(switchDisplay("1"));
    EXPECT_EQ(pi().currentDisplay, -1);
    EXPECT_EQ(pi().displays.value().at(1).width, 1280) << "the entry is replaced";
    EXPECT_FALSE(model().rect) << "no rectangle update";
    EXPECT_EQ(pi().resolutions, QList<Resolution>({Resolution{1, 1}})) << "no resolution update";
}

TEST_F(DisplaysTest, SwitchDisplayOfAnotherSessionsDisplayIsIgnored)
{
    // With two sessions on the peer, a switch to display 1 is not meant for this one, which shows
    // display 0. The same event is taken when this answer is not set.
    standin_set_answer("peer_get_sessions_count", "2");
    pi().displays.set({display(0, 0, 1920, 1080), display(1920, 0, 1920, 1080)});
    dispatch(switchDisplay("1"));
    EXPECT_EQ(pi().currentDisplay, 0);
    EXPECT_EQ(pi().displays.value().at(1).width, 1920);
}

TEST_F(DisplaysTest, ABadDisplayIndexIsDroppedWithNothingChanged)
{
    pi().displays.set({display(0, 0, 1920, 1080), display(1920, 0, 1920, 1080)});
    auto& state = CurrentDisplayState::find(registry, "peer1");
    int notified = 0;
    model().addObserver([&] { ++notified; });
    // "2" is just past the last index. "-1" has a meaning inside the model, all displays, but must
    // not be accepted from the peer. "1.0" and the empty text are not integers.
    for (const char* index : {"2", "-1", "one", "1.0", ""}) {
        SCOPED_TRACE(index);
        LogCapture log;
        dispatch(switchDisplay(index));
        dispatch({{"name", "follow_current_display"}, {"display_idx", index}});
        EXPECT_TRUE(log.contains("is not one of the peer's displays, dropped"));
    }
    // A missing index must be dropped like a bad one, not read as display 0. Index 0 is current
    // already, so the width and the notification count below are what would reveal it.
    Json missing = switchDisplay("0");
    missing.erase("display");
    dispatch(missing);
    EXPECT_EQ(pi().currentDisplay, 0);
    EXPECT_EQ(state.value(), 0);
    EXPECT_EQ(pi().displays.value().at(0).width, 1920);
    EXPECT_TRUE(pi().resolutions.isEmpty());
    EXPECT_TRUE(callsOf("session_switch_display").empty());
    EXPECT_TRUE(callsOf("session_set_size").empty());
    EXPECT_EQ(notified, 0);
}

TEST_F(DisplaysTest, FollowingThePeersCurrentDisplay)
{
    pi().displays.set({display(0, 0, 1920, 1080), display(1920, 0, 1920, 1080)});
    int notified = 0;
    model().addObserver([&] { ++notified; });
    // Without a display_idx there is nothing to switch to, but observers are still notified. A
    // display_idx that is present and bad, as in the test above, notifies no one.
    dispatch({{"name", "follow_current_display"}});
    EXPECT_EQ(notified, 1);

    dispatch({{"name", "follow_current_display"}, {"display_idx", "1"}});
    EXPECT_EQ(pi().currentDisplay, 1);
    EXPECT_EQ(CurrentDisplayState::find(registry, "peer1").value(), 1);
    ASSERT_EQ(callsOf("session_switch_display").size(), 1u);
    // The core takes a list of displays, even for a single one.
    EXPECT_EQ(callsOf("session_switch_display").front().at("value"), Json::array({1}));
    EXPECT_FALSE(model().rect) << "not recomputed here";

    pi().currentDisplay = -1;
    dispatch({{"name", "follow_current_display"}, {"display_idx", "0"}});
    EXPECT_EQ(pi().currentDisplay, -1) << "all displays shown: ignored";
    EXPECT_EQ(callsOf("session_switch_display").size(), 1u);
}

TEST_F(DisplaysTest, ResolutionsArePositiveIntegersLargestFirst)
{
    // Dropped are the zero width, the fraction, the width given as text and the bare 7. The rest
    // is ordered by width and then by height, so 1920x1200 comes before 1920x1080.
    const std::string list =
        R"([{"width":1280,"height":720},{"width":1920,"height":1080},{"width":1920,"height":1200},
            {"width":0,"height":600},{"width":1024.5,"height":768},{"width":"800","height":600},7])";
    const QList<Resolution> sorted{{1920, 1200}, {1920, 1080}, {1280, 720}};
    model().handleResolutions(QString::fromStdString(list));
    EXPECT_EQ(pi().resolutions, sorted);
    // Emptied so that the next check cannot pass on the result of the first call.
    pi().resolutions.clear();
    model().handleResolutions(QString::fromStdString(R"({"resolutions":)" + list + "}"));
    EXPECT_EQ(pi().resolutions, sorted);

    // No text, broken JSON, an object without the list, and a bare number: each is logged and
    // keeps the resolutions known before.
    for (const std::optional<QString>& bad : {std::optional<QString>(), std::optional<QString>("{"),
                                              std::optional<QString>("{}"), std::optional<QString>("3")}) {
        SCOPED_TRACE(bad.value_or("none").toStdString());
        LogCapture log;
        model().handleResolutions(bad);
        EXPECT_TRUE(log.contains("Failed to parse resolutions:"));
        EXPECT_EQ(pi().resolutions, sorted);
    }
}
