// The per-peer states in the window's object registry.
#include "models/shared_state.h"

#include <gtest/gtest.h>

// Every state is moved off its initial value before the second init, so a reset can be told from a
// value that was never touched. Privacy mode is the one expected to survive.
TEST(SharedState, InitTwiceResetsAllButPrivacyMode)
{
    ObjectRegistry registry;
    initSharedStates(registry, "123");
    CurrentDisplayState::find(registry, "123").set(1);
    KeyboardEnabledState::find(registry, "123").set(false);
    PrivacyModeState::find(registry, "123").set("privacy_mode_impl_mag");
    FingerprintState::find(registry, "123").set("ab:cd");
    PeerBoolOption::find(registry, "123", "zoom-cursor").set(true);

    initSharedStates(registry, "123");
    EXPECT_EQ(CurrentDisplayState::find(registry, "123").value(), 0);
    EXPECT_TRUE(KeyboardEnabledState::find(registry, "123").value());
    EXPECT_EQ(FingerprintState::find(registry, "123").value(), "");
    EXPECT_FALSE(PeerBoolOption::find(registry, "123", "zoom-cursor").value());
    EXPECT_EQ(PrivacyModeState::find(registry, "123").value(), "privacy_mode_impl_mag");
}

TEST(SharedState, RemoveLeavesConnectionTypeAndIgnoresMissingPeers)
{
    ObjectRegistry registry;
    initSharedStates(registry, "123");
    ConnectionTypeState::init(registry, "123");
    ConnectionTypeState::find(registry, "123").setSecure(true);

    removeSharedStates(registry, "123");
    // Removing a peer that was never set up must pass quietly.
    removeSharedStates(registry, "nobody");
    EXPECT_THROW(BlockInputState::find(registry, "123"), ObjectNotFound);
    EXPECT_THROW(PeerBoolOption::find(registry, "123", "zoom-cursor"), ObjectNotFound);
    // The connection type has its own init and is not part of the shared set, so it outlives the
    // removal and keeps its value.
    EXPECT_EQ(ConnectionTypeState::find(registry, "123").secure.value(), "secure");

    ConnectionTypeState::init(registry, "123");
    EXPECT_EQ(ConnectionTypeState::find(registry, "123").secure.value(), "secure") << "init keeps the object";
}

TEST(SharedState, TagsArePrefixPlusPeerIdAndCaseSensitive)
{
    EXPECT_EQ(BlockInputState::tag("Ab1"), "block_input_Ab1");
    EXPECT_EQ(ShowRemoteCursorLockState::tag("x"), "show_remote_cursor_lock_x");
    // The braces are part of the tag itself, around the option's name.
    EXPECT_EQ(PeerBoolOption::tag("x", "zoom-cursor"), "peer_{zoom-cursor}_x");
    EXPECT_EQ(ConnectionTypeState::tag("x"), "connection_type_x");

    ObjectRegistry registry;
    initSharedStates(registry, "abc");
    // The id goes into the tag unchanged, so "ABC" looks up a different object from "abc" and
    // finds none.
    EXPECT_THROW(BlockInputState::find(registry, "ABC"), ObjectNotFound);
}

TEST(SharedState, RemoteCountInitResetsToOne)
{
    ObjectRegistry registry;
    RemoteCountState::init(registry);
    RemoteCountState::find(registry).set(3);
    RemoteCountState::init(registry);
    // The count starts at 1, not 0, and a second init discards the 3.
    EXPECT_EQ(RemoteCountState::find(registry).value(), 1);
}

TEST(SharedState, ConnectionTypeIsValidOnlyWhenAllThreeAreSet)
{
    ConnectionType type;
    EXPECT_FALSE(type.isValid());
    // Passing false still counts as setting: it stores "insecure", and setDirect(false) stores
    // "_relay". Two of three values are not enough, so validity only comes with the stream type.
    type.setSecure(false);
    type.setDirect(false);
    EXPECT_FALSE(type.isValid());
    type.setStreamType("");
    EXPECT_TRUE(type.isValid());
    EXPECT_EQ(type.secure.value(), "insecure");
    EXPECT_EQ(type.direct.value(), "_relay");
}
