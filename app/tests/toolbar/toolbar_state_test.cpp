// The toolbar state: the stored pin, the one read of the stored flags, and the switches.
#include "scripted_toolbar_core.h"

#include "async_test_helper.h"
#include "desktop/widgets/toolbar_state.h"
#include "log_capture.h"

#include <gtest/gtest.h>

namespace {

using testing_support::await;
using testing_support::drainEvents;

// Runs the toolbar state over a scripted core, whose options and toggles are set by hand and whose
// writes are read back. The pin is decoded from the stored JSON while the state is constructed;
// collapse and hide arrive later, through init. The switches flip a value and write it to the
// core.
TEST(ToolbarStateTest, PinFromTheStoredState)
{
    struct Case {
        const char* stored;
        bool pin;
        bool logged;
    };
    // An empty text, "null" or a missing pin quietly means unpinned. Broken JSON, a pin of the
    // wrong type or a top-level array also mean unpinned, but are logged.
    for (const Case& c :
         {Case{R"({"pin": true})", true, false}, Case{R"({"pin": false})", false, false},
          Case{"", false, false}, Case{"{}", false, false}, Case{"null", false, false},
          Case{"not json", false, true}, Case{R"({"pin":"yes"})", false, true}, Case{"[]", false, true}}) {
        auto core = std::make_shared<ScriptedToolbarCore>();
        core->flutterOptions["remoteMenubarState"] = c.stored;
        // The capture must exist before the state, whose constructor does the decoding.
        LogCapture log;
        ToolbarState state(core);
        EXPECT_EQ(state.pin(), c.pin) << c.stored;
        EXPECT_EQ(log.contains("Failed to decode toolbar state "), c.logged) << c.stored;
    }
}

TEST(ToolbarStateTest, SwitchesStoreAndFlip)
{
    auto core = std::make_shared<ScriptedToolbarCore>();
    ToolbarState state(core);
    await(state.switchPin());
    EXPECT_TRUE(state.pin());
    EXPECT_EQ(core->flutterOptions["remoteMenubarState"], R"({"pin":true})");
    EXPECT_TRUE(ToolbarState(core).pin()) << "a new tab starts pinned";

    const QUuid session = QUuid::createUuid();
    await(state.switchHide(session));
    await(state.switchCollapse(session));
    drainEvents();
    EXPECT_TRUE(state.hide().value());
    EXPECT_TRUE(state.collapse().value());
    // mid(1) skips the write made by switchPin.
    EXPECT_EQ(core->writes.mid(1), QStringList({"toggle hide-toolbar", "toggle collapse_toolbar"}));
}

TEST(ToolbarStateTest, InitReadsOnceAndLoadsEvenWhenAReadFails)
{
    auto core = std::make_shared<ScriptedToolbarCore>();
    core->toggles["collapse_toolbar"] = true;
    // Held reads stay pending until released by name, which makes room for an overlapping init.
    core->holdReads = true;
    ToolbarState state(core);
    const QUuid session = QUuid::createUuid();
    auto first = state.init(session);
    auto second = state.init(session); // overlapping: nothing
    // The second call finishes while the first still waits on its reads, so it neither asks again
    // nor waits for them.
    await(std::move(second));
    EXPECT_EQ(core->heldNames(), QStringList({"collapse_toolbar", "hide-toolbar"})) << "both asked at once";
    // Released in the opposite order to the asking, so the result can't depend on which answer
    // comes first.
    core->release("hide-toolbar");
    core->release("collapse_toolbar");
    await(std::move(first));
    EXPECT_TRUE(state.loaded().value());
    EXPECT_TRUE(state.collapse().value());
    EXPECT_FALSE(state.hide().value()) << "absent counts as false";
    await(state.init(session));
    EXPECT_TRUE(core->held.isEmpty()) << "loaded: no second read";

    auto failing = std::make_shared<ScriptedToolbarCore>();
    // This read succeeds with true, yet hide stays false below: one failed read keeps both flags
    // from being applied. The state still counts as loaded, and the error reaches the caller.
    failing->toggles["hide-toolbar"] = true;
    failing->failingReads = {"collapse_toolbar"};
    ToolbarState broken(failing);
    EXPECT_THROW(await(broken.init(session)), std::runtime_error);
    EXPECT_TRUE(broken.loaded().value());
    EXPECT_FALSE(broken.hide().value()) << "the flags keep their values";
}

} // namespace
