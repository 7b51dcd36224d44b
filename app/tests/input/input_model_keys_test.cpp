/*
 * Feeds hand-built key events straight into the input model and compares the calls logged by the
 * core with the model's own state. A modifier's press sets a flag and fills a slot in
 * toReleaseKeys, and enterOrLeave sends the releases still owed from those slots. An expected call
 * lists character, usage ID, lock bits and direction. The log grows until it is cleared, so tests
 * clear it between arranging and checking.
 */
#include "input_fixture.h"

#include "gate.h"

#include "models/ffi_model.h"

#include <gtest/gtest.h>

namespace {

using Kind = KeyEventKind;

class InputModelKeys : public InputFixture {};

TEST_F(InputModelKeys, LetterKeysCarryCharacterUsageAndDirection)
{
    input().handleKeyEvent(key(Kind::down, KEY_A, LogicalKey::other, "a"));
    input().handleKeyEvent(key(Kind::repeat, KEY_A, LogicalKey::other, "a"));
    input().handleKeyEvent(key(Kind::repeat, KEY_A, LogicalKey::other, "a"));
    input().handleKeyEvent(key(Kind::up, KEY_A));
    input().handleKeyEvent(key(Kind::down, KEY_F5)); // no character
    // Repeats go out as further downs. The usage is sent without its page, so 0x70004 arrives as
    // 4, and the release has no character.
    EXPECT_EQ(keyCalls(), (std::vector<KeyCall>{{"a", 4, 0, true},
                                                {"a", 4, 0, true},
                                                {"a", 4, 0, true},
                                                {"", 4, 0, false},
                                                {"", 0x3E, 0, true}}));
}

TEST_F(InputModelKeys, NothingIsSentOutsideAnInteractiveToolkitSession)
{
    const struct {
        const char* what;
        std::function<void()> arrange;
    } cases[] = {
        {"view-only", [this] { session->ffiModel().viewOnly = true; }},
        {"another input source", [this] { state.inputSource = "Input source 1"; }},
        {"camera view", [this] { session = makeInputSession(ConnType::viewCamera); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        standin_clear_call_log();
        // A modifier is among the keys so that a rejected event which still changed the model
        // would show in the flag or the slots, not just in the log.
        input().handleKeyEvent(key(Kind::down, KEY_LEFTSHIFT, LogicalKey::shiftLeft));
        input().handleKeyEvent(key(Kind::down, KEY_B, LogicalKey::other, "B"));
        EXPECT_TRUE(keyCalls().empty());
        EXPECT_FALSE(input().shift) << "flags are kept as they were";
        EXPECT_TRUE(input().toReleaseKeys.empty());
        // Back to a sendable session for the next case.
        session->ffiModel().viewOnly = false;
        state.inputSource = QString::fromLatin1(InputModel::kInputSourceToolkit);
        // The camera case has replaced the session, so resetting its flags would not be enough.
        session = makeInputSession();
    }
}

TEST_F(InputModelKeys, WindowsKeysNeverReachThePeer)
{
    for (int evdev : {KEY_LEFTMETA, KEY_RIGHTMETA}) {
        // The left key arrives as super and the right one as metaRight, so both logical names are
        // covered.
        const LogicalKey logical = evdev == KEY_LEFTMETA ? LogicalKey::super : LogicalKey::metaRight;
        input().handleKeyEvent(key(Kind::down, evdev, logical));
        input().handleKeyEvent(key(Kind::repeat, evdev, logical));
        input().handleKeyEvent(key(Kind::up, evdev, logical));
    }
    EXPECT_TRUE(keyCalls().empty());
    EXPECT_FALSE(input().command);
    EXPECT_TRUE(input().toReleaseKeys.empty());
}

TEST_F(InputModelKeys, LockBits)
{
    // In field order the locks count 2, 4 and 8: the first and third together give 2 + 8 = 10, and
    // all three give 14.
    const struct {
        KeyboardLocks locks;
        int bits;
    } cases[] = {
        {{false, false, false}, 0},
        {{true, false, true}, 10},
        {{true, true, true}, 14},
        {{false, true, false}, 4},
    };
    for (const auto& c : cases) {
        // keyCalls() reads the whole log, so without this the second case would find two calls.
        standin_clear_call_log();
        input().lockState().set(c.locks);
        input().handleKeyEvent(key(Kind::down, KEY_Q, LogicalKey::other, "q"));
        ASSERT_EQ(keyCalls().size(), 1u);
        EXPECT_EQ(keyCalls()[0].lockModes, c.bits);
    }
}

TEST_F(InputModelKeys, KeysOfAnotherUsagePageGoWithoutUsage)
{
    KeyEventInfo mute = key(Kind::down, KEY_A, LogicalKey::other, "m");
    mute.physicalUsage = 0x0C00E2; // Consumer "Mute": its ID is left Alt's on the keyboard page
    input().handleKeyEvent(mute);
    // This key has no entry in the usage table, so key() leaves its usage at 0.
    KeyEventInfo none = key(Kind::down, KEY_BRIGHTNESSUP, LogicalKey::other, "x");
    input().handleKeyEvent(none);
    // A key without a keyboard usage is still sent for its character, with usage 0. Cutting the
    // page off the first one would have pressed left Alt (0xE2).
    EXPECT_EQ(keyCalls(), (std::vector<KeyCall>{{"m", 0, 0, true}, {"x", 0, 0, true}}));
}

TEST_F(InputModelKeys, OneSidesReleaseClearsTheFlagAndLeavingReleasesTheOther)
{
    input().handleKeyEvent(key(Kind::down, KEY_LEFTSHIFT, LogicalKey::shiftLeft, {}, 11));
    input().handleKeyEvent(key(Kind::down, KEY_RIGHTSHIFT, LogicalKey::shiftRight, {}, 12));
    input().handleKeyEvent(key(Kind::up, KEY_RIGHTSHIFT, LogicalKey::shiftRight));
    // One flag serves both Shift keys, so the right one's release clears it while the left one is
    // still down.
    EXPECT_FALSE(input().shift);
    standin_clear_call_log();

    input().enterOrLeave(false);
    // The slots are kept per side: the right one was emptied by its own release, and only the left
    // one (0xE1) is still owed.
    EXPECT_EQ(keyCalls(), (std::vector<KeyCall>{{"", 0xE1, 0, false}}));
    EXPECT_TRUE(input().toReleaseKeys.empty());
    standin_clear_call_log();
    // Entering sends owed releases too, so an empty log here shows that the slot was really
    // emptied.
    input().enterOrLeave(true);
    EXPECT_TRUE(keyCalls().empty()) << "released once";
}

TEST_F(InputModelKeys, ModifiersHeldWhileLeavingAreReleasedInSlotOrder)
{
    input().handleKeyEvent(key(Kind::down, KEY_RIGHTALT, LogicalKey::altRight, {}, 5));
    input().handleKeyEvent(key(Kind::down, KEY_LEFTCTRL, LogicalKey::controlLeft, {}, 6));
    input().handleKeyEvent(key(Kind::down, KEY_LEFTSHIFT, LogicalKey::shiftLeft, {}, 7));
    EXPECT_TRUE(input().alt && input().ctrl && input().shift);
    ASSERT_TRUE(input().toReleaseKeys.slot(5));
    // The 5 compared here is the timestamp given to the press above, not the slot number.
    EXPECT_EQ(input().toReleaseKeys.slot(5)->timestamp, 5u);
    standin_clear_call_log();

    input().enterOrLeave(false);
    // The keys went down as Alt, Ctrl, Shift but come up as Shift, Ctrl, Alt. The slots set this
    // order, neither the time of the press nor the usage number.
    EXPECT_EQ(keyCalls(),
              (std::vector<KeyCall>{{"", 0xE1, 0, false}, {"", 0xE0, 0, false}, {"", 0xE6, 0, false}}));
    EXPECT_FALSE(input().alt || input().ctrl || input().shift);

    // Released before leaving: nothing left to send.
    press(KEY_RIGHTALT, LogicalKey::altRight);
    standin_clear_call_log();
    input().enterOrLeave(false);
    EXPECT_TRUE(keyCalls().empty());
}

TEST_F(InputModelKeys, AnUnsendableReleaseKeepsItsSlot)
{
    input().handleKeyEvent(key(Kind::down, KEY_RIGHTALT, LogicalKey::altRight));
    // Set after the press, so the slot is filled but its release cannot be sent.
    session->ffiModel().viewOnly = true;
    standin_clear_call_log();
    input().enterOrLeave(false);
    EXPECT_TRUE(keyCalls().empty());
    EXPECT_TRUE(input().toReleaseKeys.slot(5)) << "kept for the next enter or leave";
    EXPECT_FALSE(input().alt) << "leaving resets the flags";

    session->ffiModel().viewOnly = false;
    // Entering tries the owed releases again, which frees the key the peer still holds down.
    input().enterOrLeave(true);
    EXPECT_EQ(keyCalls(), (std::vector<KeyCall>{{"", 0xE6, 0, false}}));
    EXPECT_TRUE(input().toReleaseKeys.empty());
}

TEST_F(InputModelKeys, EnterAndLeaveTellTheCore)
{
    // Set beforehand so that the check below proves that entering resets it.
    input().movedSinceEnter = true;
    input().enterOrLeave(true);
    EXPECT_TRUE(input().pointerInsideImage);
    EXPECT_FALSE(input().movedSinceEnter);
    EXPECT_EQ(callsFor("set_cur_session_id", *session), 1);
    EXPECT_EQ(callsFor("session_enter_or_leave", *session), 0)
        << "the toolkit's input source forwards keys itself";

    // With a source other than the toolkit's, the core is told about entering and leaving.
    state.inputSource = QStringLiteral("Input source 1");
    input().enterOrLeave(false);
    EXPECT_FALSE(input().pointerInsideImage);
    const auto calls = callsOf("session_enter_or_leave");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].at("enter"), false);
    // The log was not cleared in between, so this count covers the enter and the leave together.
    EXPECT_EQ(callsFor("set_cur_session_id", *session), 1) << "only on enter";
}

TEST_F(InputModelKeys, LeavingRelativeMouseModeReleasesEveryModifierOnThePeer)
{
    input().exitRelativeMouseModeWithKeyRelease();
    EXPECT_TRUE(callsOf("session_input_key").empty()) << "the mode is off";

    int cancelled = 0;
    input().setCancelPointerLockDebounce([&] { ++cancelled; });
    input().relativeMouseMode().set(true);
    // Only the flag is set, with no key pressed, so no slot is filled. The releases below
    // therefore do not depend on toReleaseKeys.
    input().ctrl = true;
    input().exitRelativeMouseModeWithKeyRelease();
    std::vector<std::string> names;
    for (const Json& args : callsOf("session_input_key")) {
        names.push_back(args.at("name").get<std::string>());
        // Even ctrl must be false, although the model's flag was set when the call was made.
        for (const char* flag : {"down", "press", "alt", "ctrl", "shift", "command"})
            EXPECT_EQ(args.at(flag), false) << flag;
    }
    // Left and right of each modifier are released, whether or not they were held.
    EXPECT_EQ(names, (std::vector<std::string>{"Control_L", "Control_R", "Alt_L", "Alt_R", "Shift_L",
                                               "Shift_R", "Meta_L", "Meta_R"}));
    EXPECT_FALSE(input().ctrl);
    EXPECT_FALSE(input().relativeMouseMode().value());
    EXPECT_EQ(cancelled, 1);
}

TEST_F(InputModelKeys, HidTapHoldsTheKeyWhileOtherKeysPass)
{
    // The gate stands in for the 100 ms hold: the tap stays suspended between down and up until
    // the test opens it.
    Gate held;
    input().setSleeper([&](std::chrono::milliseconds duration) -> QCoro::Task<> {
        EXPECT_EQ(duration, std::chrono::milliseconds(100));
        co_await held.wait();
    });
    session->ffiModel().viewOnly = true; // a tap skips the key path's checks
    bool done = false;
    // The model and the flag are parameters, not captures: the lambda object is gone after this
    // statement, while a coroutine keeps its parameters until it ends.
    auto tap = [](InputModel& model, bool& done) -> QCoro::Task<> {
        co_await model.tapHidKey(0x28);
        done = true;
    }(input(), done);
    // The tap's down is already out by now; the ordinary key below needs view-only off to be sent.
    session->ffiModel().viewOnly = false;
    // Changed between the tap's down and up, so the down carries 0 and the up 2: lock bits are
    // read at each send.
    input().lockState().set({true, false, false});
    input().handleKeyEvent(key(Kind::down, KEY_Z, LogicalKey::other, "z"));
    EXPECT_FALSE(done);
    // Opening the gate resumes the tap within this call, so done is set without running the event
    // loop.
    held.open();
    EXPECT_TRUE(done);
    EXPECT_EQ(keyCalls(),
              (std::vector<KeyCall>{
                  {"flutter_key", 0x28, 0, true}, {"z", 0x1D, 2, true}, {"flutter_key", 0x28, 2, false}}));
}

TEST_F(InputModelKeys, TheModeWatcherKeepsTheWindowsMapPerPeer)
{
    auto started = makeInputSession();
    started->start(QStringLiteral("987654321"));
    started->inputModel().relativeMouseMode().set(true);
    EXPECT_EQ(state.relativeMouseModes.value().value("987654321"), true);
    started->inputModel().relativeMouseMode().set(false);
    // The default of true makes a missing entry fail: the peer must still be listed, with false.
    EXPECT_EQ(state.relativeMouseModes.value().value("987654321", true), false);
    // Disposing removes the peer's entry and also ends the watching, so the later change adds
    // nothing back.
    started->inputModel().disposeRelativeMouseMode();
    EXPECT_FALSE(state.relativeMouseModes.value().contains("987654321"));
    started->inputModel().relativeMouseMode().set(true);
    EXPECT_FALSE(state.relativeMouseModes.value().contains("987654321")) << "the watcher is gone";
}

TEST(InputModelWithoutBundle, SendsNothingAndDoesNotCrash)
{
    // The weak pointer is empty from the start, so the model never finds a bundle, as after a
    // session has gone.
    InputModel model{std::weak_ptr<FFI>()};
    // With no bundle the key still counts as handled.
    EXPECT_TRUE(model.handleKeyEvent(KeyEventInfo{}));
    model.enterOrLeave(true);
    model.enterOrLeave(false);
    model.onPointDown(PointerEventInfo{PointerKind::down, {1, 1}, {1, 1}, PointerDeviceKind::mouse, 1});
    model.onPointHover(PointerEventInfo{});
    model.tryMoveEdgeOnExit({3, 3});
    // Without a bundle the queries give neutral answers: no platform, an empty version, no
    // keyboard permission and no position.
    EXPECT_EQ(model.peerPlatform(), std::nullopt);
    EXPECT_EQ(model.peerVersion(), "");
    EXPECT_FALSE(model.keyboardPerm());
    EXPECT_EQ(model.handlePointerDevicePos("mouse", true, "", 1, 1), std::nullopt);
}

} // namespace
