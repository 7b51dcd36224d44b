/*
 * Checks the peer card menu in two halves: which entries it offers, and what its actions do.
 * peerMenuEntries is a pure function of the tab, the peer and a set of facts, so it is tested on
 * plain lists. PeerCardActions runs over the fixture, where the order of core calls, the toasts
 * and the connect requests are the evidence. Logs are cleared between steps so that each
 * comparison covers just the calls that follow.
 */
#include "peer_page_fixture.h"
#include "widgets/peer_card_menu.h"

#include <gtest/gtest.h>

namespace {

using E = PeerMenuEntry;
using T = PeerTabIndex;

Peer peerOn(const char* platform)
{
    Peer peer;
    peer.id = "42";
    peer.platform = platform;
    return peer;
}

TEST(PeerCardMenuTest, TheEntryTableByCardKindPlatformAndState)
{
    // The default facts have nothing switched on; the cases below set the flags they need.
    const PeerMenuFacts none;
    const auto has = [](const QList<E>& entries, E entry) { return entries.contains(entry); };

    const QList<E> linux = peerMenuEntries(T::recent, peerOn("Linux"), none);
    EXPECT_TRUE(has(linux, E::powerShell) && has(linux, E::cmd) && has(linux, E::tcpTunneling) &&
                has(linux, E::alwaysRelay));
    EXPECT_FALSE(has(linux, E::powerShellAdmin) || has(linux, E::cmdAdmin) || has(linux, E::rdp));
    EXPECT_FALSE(has(peerMenuEntries(T::recent, peerOn("Android"), none), E::tcpTunneling));
    const QList<E> windows = peerMenuEntries(T::recent, peerOn("Windows"), none);
    EXPECT_TRUE(has(windows, E::powerShellAdmin) && has(windows, E::cmdAdmin) && has(windows, E::rdp));

    const QList<E> lan = peerMenuEntries(T::lan, peerOn("Linux"), none);
    EXPECT_TRUE(has(lan, E::wol));
    EXPECT_FALSE(has(lan, E::rename) || has(lan, E::forgetPassword));
    const QList<E> group = peerMenuEntries(T::group, peerOn("Linux"), none);
    EXPECT_FALSE(has(group, E::favourite) || has(group, E::rename) || has(group, E::remove));

    EXPECT_TRUE(peerMenuEntries(T::fav, peerOn("Linux"), none).first() == E::portal);
    PeerMenuFacts saved;
    // A saved password brings the entry to forget it, and being signed in the one that adds the
    // peer to a book.
    saved.passwordSaved = true;
    saved.signedIn = true;
    const QList<E> fav = peerMenuEntries(T::fav, peerOn("Linux"), saved);
    EXPECT_TRUE(has(fav, E::forgetPassword) && has(fav, E::addToAb));

    // A read-only shared book: no rename block and no delete, but "Exist in".
    const QList<E> readOnly = peerMenuEntries(T::ab, peerOn("Linux"), none);
    EXPECT_FALSE(has(readOnly, E::rename) || has(readOnly, E::remove) || has(readOnly, E::divider1));
    EXPECT_TRUE(has(readOnly, E::existIn));
    PeerMenuFacts shared;
    shared.bookWritable = true;
    shared.bookHasTags = true;
    const QList<E> writable = peerMenuEntries(T::ab, peerOn("Linux"), shared);
    EXPECT_TRUE(has(writable, E::sharedPassword) && has(writable, E::editTag) && has(writable, E::editNote) &&
                has(writable, E::remove));
    Peer hashed = peerOn("Linux");
    hashed.hash = "h";
    // The same facts now describe a personal book: the shared password entry goes, and the peer's
    // hash is enough for the forget entry although passwordSaved was never set.
    shared.bookPersonal = true;
    const QList<E> personal = peerMenuEntries(T::ab, hashed, shared);
    EXPECT_TRUE(has(personal, E::forgetPassword));
    EXPECT_FALSE(has(personal, E::sharedPassword));
}

TEST(PeerCardMenuTest, ThePortFieldKeepsOnlyPortNumbers)
{
    // 65535 is the highest port and is kept, while 65536 is emptied. A leading zero is refused,
    // but a lone 0 passes.
    const std::pair<const char*, const char*> cases[] = {
        {"3389", "3389"}, {"0", "0"},    {"65535", "65535"}, {"65536", ""},
        {"03389", ""},    {"33 89", ""}, {"", ""},           {"x", ""},
    };
    for (const auto& [typed, kept] : cases)
        EXPECT_EQ(rdpPortFilter(typed), kept) << typed;
}

TEST(PeerCardMenuTest, ActionsCallTheCoreInOrderAndReportTheirOutcome)
{
    PeerPageFixture f;
    PeerCardActions actions(*f.services);

    // The shortcut's result decides the message.
    testing_support::await(actions.createShortcut("42"));
    // Matches by prefix, so the second attempt throws, and the action turns that into an error
    // toast instead of passing the exception on.
    f.core.failingCall = "mainCreateShortcut";
    testing_support::await(actions.createShortcut("42"));
    EXPECT_EQ(f.toasts, (QStringList{"Successful", "red Failed"}));
    f.core.failingCall.clear();

    f.core.calls.clear();
    f.core.favs = {"1"};
    // Each call reads the list first and writes only on a change. Starting from {1}, adding 1
    // stops after the read, adding 42 stores "1,42", and removing 42 stores "1" and reloads the
    // favourites because of the true flag. Peer 9 is not in the list, so its removal stops after
    // the read.
    testing_support::await(actions.addFavourite("1"));
    testing_support::await(actions.addFavourite("42"));
    testing_support::await(actions.removeFavourite("42", true));
    testing_support::await(actions.removeFavourite("9", false));
    EXPECT_EQ(f.core.calls, (QStringList{"mainGetFav", "mainGetFav", "mainStoreFav 1,42", "mainGetFav",
                                         "mainStoreFav 1", "mainLoadFavPeers", "mainGetFav"}));

    f.core.calls.clear();
    Peer peer = peerOn("Linux");
    peer.alias = "Desk";
    testing_support::await(actions.rename(peer, T::recent, "Desk", "  Desk  "));
    EXPECT_TRUE(f.core.calls.isEmpty()); // only blanks added: no change
    // The new name is trimmed before it is stored, and the tab the card sits on decides which list
    // is reloaded.
    testing_support::await(actions.rename(peer, T::recent, "Desk", " Office "));
    EXPECT_EQ(f.core.calls, (QStringList{"mainSetPeerAlias 42 Office", "mainLoadRecentPeers"}));
    EXPECT_EQ(actions.deleteTitle(peerOn("")), "Delete \"42\"?");

    f.core.calls.clear();
    testing_support::await(actions.setAlwaysRelay("42", true));
    // Reads back what the line above stored. The fake does not log option reads, so the list below
    // shows writes alone.
    EXPECT_TRUE(testing_support::await(actions.isAlwaysRelay("42")));
    // Just the port is trimmed; blanks around the user name and password may belong to them and
    // are stored as typed.
    testing_support::await(actions.saveRdp("42", " 3389 ", " me ", " pw "));
    EXPECT_EQ(
        f.core.calls,
        (QStringList{"mainSetPeerOption 42 force-always-relay=Y", "mainSetPeerOption 42 rdp_port=3389",
                     "mainSetPeerOption 42 rdp_username= me ", "mainSetPeerOption 42 rdp_password= pw "}));

    f.core.calls.clear();
    // The core forgets its password first and that is not undone when the book step fails, so the
    // call is logged and the error shown as well.
    testing_support::await(actions.forgetPassword("42", T::ab));
    EXPECT_EQ(f.core.calls, QStringList{"mainForgetPassword 42"});
    EXPECT_EQ(f.toasts.last(), "red Failed"); // no personal book holds the peer
}

TEST(PeerCardMenuTest, ConnectingFromTheBookTabChoosesTheSharedPassword)
{
    const QString digest = AbModel::tokenDigest("t");
    const QString cache = QString(R"({"access_token":"%1","ab_entries":[
      {"guid":"g","name":"Team","peers":[{"id":"1"},{"id":"2","password":"own"}]},
      {"guid":"p","name":"My address book","peers":[{"id":"3","alias":"Mine"}]}]})")
                              .arg(digest);
    PeerPageFixture f;
    f.ab.loadCache(cache, "t");
    // Set by hand, as the stored copy carries no shared password. Index 0 is Team, the first entry
    // in the text.
    f.ab.books()[0]->defaultSharedPassword = "bookpw";
    PeerCardActions actions(*f.services);
    f.ab.setCurrentName("Team");
    // Peer 1 has no password and gets the book's; peer 2 has its own, which wins. Both are flagged
    // as shared. The same peer 2 opened from the recent tab sends neither password nor flag.
    testing_support::await(actions.connectInPeerTab(*f.ab.find("1"), T::ab));
    testing_support::await(actions.connectInPeerTab(*f.ab.find("2"), T::ab, {.isFileTransfer = true}));
    testing_support::await(actions.connectInPeerTab(*f.ab.find("2"), T::recent));
    f.ab.setCurrentName("My address book");
    // Drops the calls made for the Team peers, so that the alias write for peer 3 stands alone.
    f.core.calls.clear();
    testing_support::await(actions.connectInPeerTab(*f.ab.find("3"), T::ab));
    EXPECT_EQ(f.connects,
              (QStringList{"1 desktop bookpw shared", "2 file own shared", "2 desktop ", "3 desktop "}));
    EXPECT_EQ(f.core.calls, QStringList{"mainSetPeerAlias 3 Mine"}); // the card's alias kept locally

    QStringList terminals;
    // Assigned after actions was built and still used, because actions works on the fixture's
    // services and not on a snapshot. The lambda refers to the local list, which has to outlive
    // the calls.
    f.services->newTerminal = [&](QString id, QString, bool, QString shell, bool admin) {
        terminals.append(id + " " + shell + (admin ? " admin" : ""));
    };
    PeerConnectFlags shell;
    shell.isTerminal = true;
    shell.terminalShell = "cmd";
    shell.terminalAdmin = true;
    testing_support::await(actions.connectInPeerTab(peerOn("Windows"), T::recent, shell));
    EXPECT_EQ(terminals, QStringList{"42 cmd admin"});
}

} // namespace
