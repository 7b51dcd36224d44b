/*
 * Feeds stored JSON copies into an AbModel and reads books, tags, colours and write permission
 * back, with no core or server involved. cacheText stamps the copy with a token digest, and
 * loadCache takes it in only when that digest belongs to the token passed beside it. Later checks
 * build on earlier ones within a test, since the model keeps its current book and any edits made
 * to it.
 */
#include "models/ab_model.h"
#include "models/group_model.h"

#include <gtest/gtest.h>

namespace {

const char* kToken = "secret-token";

// The argument replaces %1, the sole marker in the text. tag_colors is a string that itself holds
// JSON, hence the escaped quotes. Peer 111 sits in both books on purpose, to exercise lookups
// across books.
QString cacheText(const QString& digest)
{
    return QString(R"({"access_token":"%1","ab_entries":[
      {"guid":"g1","name":"My address book","tags":["Work","Home"],
       "peers":[{"id":"111","alias":"Desk","tags":["Work"],"hash":"h1"},{"id":"222"}],
       "tag_colors":"{\"Work\":4294901760}"},
      {"guid":"g2","name":"Team","tags":[],
       "peers":[{"id":"111"},{"id":"333","password":"p3"}]},
      {"name":"Nameless"}]})")
        .arg(digest);
}

TEST(AbModelTest, ReadsTheCoreCopyOfItsOwnTokenOnly)
{
    AbModel foreign;
    foreign.loadCache(cacheText(AbModel::tokenDigest("other")), kToken);
    EXPECT_TRUE(foreign.books().empty());
    foreign.loadCache(cacheText(AbModel::tokenDigest(kToken)), "");
    EXPECT_TRUE(foreign.books().empty());

    AbModel model;
    int updates = 0;
    model.addPeerUpdateListener("AllPeersLoader", [&] { ++updates; });
    model.loadCache(cacheText(AbModel::tokenDigest(kToken)), kToken);
    ASSERT_EQ(model.books().size(), 2u); // the entry without a guid is skipped
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(model.current().name, "Team");
    // Two peers in each of two books make four: 111 counts once per book and is not merged.
    EXPECT_EQ(model.allPeers().size(), 4u);
    EXPECT_EQ(model.idExistIn("111"), (QStringList{"My address book", "Team"}));
    // A cached shared book is read-only with no profile info until the server is asked.
    EXPECT_EQ(model.addressBooksCanWrite(), QStringList{"My address book"});
    EXPECT_TRUE(model.getdefaultSharedPassword().isEmpty());
    model.books()[1]->defaultSharedPassword = "shared";
    EXPECT_EQ(model.getdefaultSharedPassword(), "shared");

    model.setCurrentName("My address book");
    // The stored 4294901760 is 0xFFFF0000, opaque red as alpha, red, green, blue.
    EXPECT_EQ(model.getCurrentAbTagColor("Work"), QColor::fromRgba(0xFFFF0000));
    EXPECT_EQ(model.getCurrentAbTagColor("Untagged"), QColor::fromRgba(0xFF0071FF));
    EXPECT_EQ(model.getPeerTags("111"), QStringList{"Work"});
    EXPECT_TRUE(model.getdefaultSharedPassword().isEmpty()); // personal book
    EXPECT_TRUE(model.changePersonalHashPassword("111", ""));
    EXPECT_TRUE(model.find("111")->hash.isEmpty());
    EXPECT_FALSE(model.changePersonalHashPassword("999", ""));
}

TEST(AbModelTest, MalformedCopiesThrowAndKeepWhatCameBefore)
{
    AbModel model;
    EXPECT_ANY_THROW(model.loadCache("not json", kToken));
    const QString badColour = QString(R"({"access_token":"%1","ab_entries":[
      {"guid":"g","name":"My address book","peers":[]},
      {"guid":"h","name":"B","tag_colors":"{\"x\":\"red\"}"}]})")
                                  .arg(AbModel::tokenDigest(kToken));
    // The first book is already in the list when the text "red" fails to parse as a number in the
    // second, and the throw does not roll it back, so one book remains.
    EXPECT_ANY_THROW(model.loadCache(badColour, kToken));
    EXPECT_EQ(model.books().size(), 1u);
}

TEST(AbModelTest, ReadOnlySharedBooksAreNotWritableAndThePlaceholderNever)
{
    AbModel empty;
    EXPECT_TRUE(empty.current().placeholder);
    EXPECT_FALSE(empty.current().canWrite());
    AddressBook shared;
    shared.rule = 1;
    EXPECT_FALSE(shared.canWrite());
    shared.rule = 3;
    EXPECT_TRUE(shared.canWrite());
}

} // namespace
