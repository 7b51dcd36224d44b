// The book interface's shared behaviour and the small book records.
#include "async_test_helper.h"
#include "gate.h"
#include "log_capture.h"

#include "models/ab_model.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using testing_support::await;
using Json = nlohmann::ordered_json;

// A book whose pull waits for the test and then answers as told.
class ScriptedBook final : public BaseAb {
public:
    explicit ScriptedBook(QString name) : m_name(std::move(name)) {}
    QString name() const override { return m_name; }

    // Counts itself before it suspends, so a test can tell that a pull has started while the gate
    // is still closed. The outcome is read only after the wait, so fails and answer may still be
    // changed until the gate opens.
    QCoro::Task<bool> pullAbImpl(bool) override
    {
        ++pulls;
        co_await gate->wait();
        if (fails)
            throw std::runtime_error("server gone");
        co_return answer;
    }
    QCoro::Task<std::optional<QString>> addPeers(std::vector<Json>) override { co_return std::nullopt; }
    QCoro::Task<bool> changeTagForPeers(QStringList, QStringList) override { co_return true; }
    QCoro::Task<bool> changeAlias(QString, QString) override { co_return true; }
    QCoro::Task<bool> changeNote(QString, QString) override { co_return true; }
    QCoro::Task<bool> changePersonalHashPassword(QString, QString) override { co_return true; }
    QCoro::Task<bool> changeSharedPassword(QString, QString) override { co_return true; }
    QCoro::Task<bool> deletePeers(QStringList) override { co_return true; }
    QCoro::Task<bool> addTags(QStringList, ColorMap) override { co_return true; }
    QCoro::Task<bool> renameTag(QString, QString) override { co_return true; }
    QCoro::Task<bool> setTagColor(QString, qint64) override { co_return true; }
    QCoro::Task<bool> deleteTag(QString) override { co_return true; }
    QCoro::Task<> syncFromRecent(std::vector<Peer>) override { co_return; }

    // Replaced between pulls only: assigning a new gate destroys the old one, which a suspended
    // pull would still be waiting on.
    std::unique_ptr<Gate> gate = std::make_unique<Gate>();
    int pulls = 0;
    bool answer = true;
    // Wins over answer, since the throw comes before the co_return.
    bool fails = false;

private:
    QString m_name;
};

TEST(BaseAb, OnePullAtATimeWithItsFlagsAlwaysCleared)
{
    ScriptedBook book("Team");
    // A stale error, so the check below shows that a pull that isn't quiet clears it at its start.
    book.pullError.set("old");
    LogCapture log;
    // The task is kept rather than awaited. A QCoro task starts running at once, so it has already
    // reached the gate when the flags are checked, and it can't finish until the gate opens.
    QCoro::Task<> first = book.pullAb(false);
    EXPECT_TRUE(book.abLoading.value() && book.pulling);
    EXPECT_EQ(book.pullError.value(), "");
    EXPECT_TRUE(log.contains("pull ab \"Team\""));
    // This await ends only if the call never reaches pullAbImpl; otherwise it would stand at the
    // same closed gate and pulls would be 2.
    await(book.pullAb(false));
    EXPECT_EQ(book.pulls, 1) << "the second call returns at once";
    EXPECT_TRUE(book.pulling);
    book.gate->open();
    await(std::move(first));
    EXPECT_TRUE(book.initialized);
    EXPECT_FALSE(book.abLoading.value() || book.pulling);

    book.pullError.set("kept");
    book.fails = true;
    // A new gate makes the second pull stop halfway too, so its state can be seen before it fails.
    book.gate = std::make_unique<Gate>();
    QCoro::Task<> quiet = book.pullAb(true);
    EXPECT_FALSE(book.abLoading.value()) << "a quiet pull shows no loading";
    EXPECT_EQ(book.pullError.value(), "kept");
    EXPECT_FALSE(book.initialized) << "cleared while the pull runs";
    book.gate->open();
    // Returns normally although pullAbImpl throws: pullAb catches the error and logs its text.
    await(std::move(quiet));
    EXPECT_TRUE(log.contains("Error occurred while pulling address book: server gone"));
    // The first pull had set initialized, so a failed pull leaves the book uninitialized even
    // after an earlier success.
    EXPECT_FALSE(book.initialized || book.pulling || book.abLoading.value());
}

TEST(BaseAb, PersonalByNameAndTagsOnlyOfTheBook)
{
    // The two personal names are matched exactly, including case: a small first letter makes an
    // ordinary book.
    EXPECT_TRUE(ScriptedBook("My address book").isPersonal());
    EXPECT_TRUE(ScriptedBook("Legacy address book").isPersonal());
    EXPECT_FALSE(ScriptedBook("my address book").isPersonal());

    ScriptedBook book("Team");
    book.tags.set({"a", "b"});
    // Unknown tags go and the rest keep their order, so a, x, b becomes a, b. A tags value that is
    // not a list is removed with its key, a missing key is not added, and a list member that is
    // not a text is dropped.
    const struct {
        Json peer;
        Json expected;
    } rows[] = {
        {Json::parse(R"({"id":"1","tags":["a","x","b"]})"), Json::parse(R"({"id":"1","tags":["a","b"]})")},
        {Json::parse(R"({"id":"1","tags":"a"})"), Json::parse(R"({"id":"1"})")},
        {Json::parse(R"({"id":"1"})"), Json::parse(R"({"id":"1"})")},
        {Json::parse(R"({"id":"1","tags":[1,"a"]})"), Json::parse(R"({"id":"1","tags":["a"]})")},
    };
    // Taken by value because removeNonExistentTags edits the peer in place and the rows are const.
    for (auto row : rows) {
        book.removeNonExistentTags(row.peer);
        EXPECT_EQ(row.peer, row.expected);
    }
    EXPECT_TRUE(book.tagContainBy("a"));
    EXPECT_FALSE(book.tagContainBy("A"));
}

TEST(DummyAb, EveryChangeFails)
{
    DummyAb dummy;
    EXPECT_EQ(dummy.name(), "dummpy");
    // A text returned from addPeers is an error and nullopt is success, so this is a failure like
    // the false results below.
    EXPECT_EQ(await(dummy.addPeers({Json::object()})), std::optional<QString>("dummpy"));
    EXPECT_FALSE(await(dummy.changeAlias("1", "a")));
    EXPECT_FALSE(await(dummy.deletePeers({"1"})));
    EXPECT_FALSE(await(dummy.setTagColor("t", 0xFF000000)));
    await(dummy.pullAb(false));
    EXPECT_FALSE(dummy.initialized);
    EXPECT_TRUE(dummy.peers.value()->empty());
}

TEST(AbRecords, ProfilesRulesAndForceNames)
{
    const AbProfile profile = AbProfile::fromJson(
        Json::parse(R"({"guid":"g","name":"Team","owner":"o","rule":2,"info":{"password":"p"}})"));
    EXPECT_EQ(profile.guid, "g");
    EXPECT_EQ(profile.rule, 2);
    EXPECT_EQ(profile.info->at("password"), "p");
    // A missing rule is read as 0, while a rule of the wrong type throws, as the cases below show:
    // a text, a fraction, and a list in place of the whole object.
    EXPECT_EQ(AbProfile::fromJson(Json::object()).rule, 0);
    for (const char* bad : {R"({"guid":1})", R"({"name":null})", R"({"rule":"2"})", R"({"rule":2.5})", "[]"})
        EXPECT_THROW(AbProfile::fromJson(Json::parse(bad)), std::invalid_argument) << bad;

    // Stands in for the translation function: upper case in the result proves that the text went
    // through it.
    const auto upper = [](const QString& text) { return text.toUpper(); };
    EXPECT_EQ(ShareRule{1}.desc(upper), "READ-ONLY");
    EXPECT_EQ(ShareRule{2}.desc(upper), "READ/WRITE");
    EXPECT_EQ(ShareRule{3}.desc(upper), "FULL CONTROL");
    EXPECT_EQ(ShareRule{7}.desc(upper), "7") << "untranslated";
    EXPECT_EQ(forcePullAbText(ForcePullAb::listAndCurrent), "ForcePullAb.listAndCurrent");
    EXPECT_EQ(forcePullAbText(ForcePullAb::current), "ForcePullAb.current");

    // 0xFFF44336 is 4294198070, above the signed 32-bit maximum of 2147483647, so a 32-bit int
    // field would turn it negative.
    const AbTag tag{"red", 0xFFF44336};
    EXPECT_GT(tag.color, 0) << "ARGB colours fit without sign";
}

} // namespace
