#include "settings_test_support.h"
#include "standin_core_home.h"

#include "core/platform_ffi.h"
#include "generated_bridge/core_call_error.h"
#include "models/settings_draft.h"
#include "models/settings_draft_native.h"
#include "native/platform_services.h"

#include "standin_control.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace settings_test;
using testing_support::standinCallsOf;

// Reads and writes of a plain value, counted.
struct Value {
    QString text;
    int reads = 0;
    // The returned function points back at this object, so the `Value` must stay in place for as
    // long as the draft may call it. The same goes for `write()`.
    DraftEntry::Read read()
    {
        return [this] {
            ++reads;
            return text;
        };
    }
    DraftEntry::Write write()
    {
        return [this](QString value) -> QCoro::Task<> {
            text = value;
            co_return;
        };
    }
};

// Keeps the draft's own order, which is also the order a save writes in.
QStringList keysOf(const SettingsDraft& draft)
{
    QStringList keys;
    for (const auto& entry : draft.entries())
        keys << entry.first;
    return keys;
}

TEST(SettingsDraftStaging, KeepsFirstOriginalAndPlaceAndDropsWhatEqualsIt)
{
    ManualClock clock;
    SettingsDraft draft(clock);
    int told = 0;
    QObject::connect(&draft, &SettingsDraft::changed, [&told] { ++told; });
    Value a{"N"}, b{"1"};
    draft.stage("local:a", "Y", a.read(), a.write());
    draft.stage("local:b", "2", b.read(), b.write());
    // Changes the live value between two stagings. The draft must keep the "N" it read first, or
    // it could no longer notice the change when saving.
    a.text = "changed elsewhere";
    draft.stage("local:a", "Z", a.read(), a.write());
    EXPECT_EQ(keysOf(draft), (QStringList{"local:a", "local:b"})) << "a staged again keeps its place";
    EXPECT_EQ(draft.entries()[0].second.original, "N");
    EXPECT_EQ(draft.entries()[0].second.staged, "Z");
    EXPECT_EQ(a.reads, 1) << "the original is read at the first staging only";
    EXPECT_EQ(draft.value("local:a", [] { return QString("live"); }), "Z");
    EXPECT_EQ(draft.value("local:c", [] { return QString("live"); }), "live");

    // Compared with the recorded original "N", not with the live text, which by now is "changed
    // elsewhere".
    draft.stage("local:a", "N", a.read(), a.write());
    EXPECT_EQ(keysOf(draft), QStringList{"local:b"}) << "back to the original: nothing to save";
    draft.stage("local:a", "Y", a.read(), a.write());
    EXPECT_EQ(keysOf(draft), (QStringList{"local:b", "local:a"})) << "removed, then staged: at the end";
    EXPECT_EQ(draft.count(), 2);
    // One signal for each of the five stagings so far: a, b, a again, a back to its original, and
    // a once more. Removing an entry counts as a change too.
    EXPECT_EQ(told, 5);

    Value c{"same"};
    draft.stage("local:c", "same", c.read(), c.write());
    EXPECT_EQ(draft.count(), 2) << "a first staging equal to the live value stages nothing";

    draft.discard();
    EXPECT_FALSE(draft.dirty());
}

TEST(SettingsDraftStaging, AFailingCoreWriteKeepsTheCoresText)
{
    ManualClock clock;
    SettingsDraft draft(clock);
    Value a{"N"};
    int writes = 0;
    draft.stage("local:a", "Y", a.read(), [&](QString value) -> QCoro::Task<> {
        // Only the first call throws. The call that puts "N" back and the write of the later save
        // both succeed, which makes three calls in all.
        if (++writes == 1)
            throw CoreCallError("E", "disk full");
        a.text = value;
        co_return;
    });
    const auto save = start(draft.save());
    ASSERT_TRUE(finishWithClock(*save, clock));
    // The error reported is the one from the write itself; the successful write-back does not
    // replace it.
    EXPECT_EQ(save->error(), "disk full");
    EXPECT_EQ(writes, 2) << "the failed entry is written back too";
    EXPECT_EQ(draft.lastError(), "disk full");

    // Nothing is staged again here: the failed save kept the entry with "Y", so it can simply be
    // repeated.
    const auto again = start(draft.save());
    ASSERT_TRUE(finishWithClock(*again, clock));
    EXPECT_EQ(again->error(), "");
    EXPECT_EQ(a.text, "Y");
    EXPECT_EQ(draft.lastError(), "") << "a good save forgets the last failure";
}

TEST(SettingsDraftStaging, ASaveRefusesStagingADiscardAndASecondSave)
{
    ManualClock clock;
    SettingsDraft draft(clock);
    Value a{"N"};
    // Does nothing, so every read back still gives "N" and the save can't finish until the clock
    // has run out its wait.
    draft.stage("local:a", "Y", a.read(), [](QString) -> QCoro::Task<> { co_return; });
    QStringList saving;
    QObject::connect(&draft, &SettingsDraft::changed,
                     [&] { saving << (draft.saving() ? "saving" : "idle"); });
    // The write never shows, so the save waits on the clock.
    const auto save = start(draft.save());
    ASSERT_TRUE(draft.saving());
    // Staging during a save throws, while a discard is silently ignored. Either one going through
    // would change the list the save is walking.
    EXPECT_THROW(draft.stage("local:b", "1", a.read(), a.write()), SettingsDraftError);
    draft.discard();
    EXPECT_EQ(draft.count(), 1) << "a discard during a save does nothing";
    const auto second = start(draft.save());
    testing_support::drainEvents();
    // The refusal reaches only the second caller. The first save runs on and ends with its own
    // error below.
    EXPECT_EQ(second->error(), "Bad state: Speichern laeuft bereits.");

    ASSERT_TRUE(finishWithClock(*save, clock));
    EXPECT_EQ(save->error(), "Bad state: Die Einstellung wurde nicht uebernommen.");
    EXPECT_FALSE(draft.saving());
    // Just two signals in all: the refused staging, the ignored discard and the refused save
    // announced nothing.
    EXPECT_EQ(saving, (QStringList{"saving", "idle"})) << "told when saving starts and ends";
    EXPECT_EQ(draft.lastError(), "Bad state: Die Einstellung wurde nicht uebernommen.");
}

// The draft over the stand-in core, with the hand-driven clock.
class SettingsDraftSave : public ::testing::Test {
protected:
    using Json = nlohmann::ordered_json;

    void SetUp() override
    {
        testing_support::useStandinCore(home, TAVRIX_LIBRARY_PATH);
        ffi = std::make_unique<PlatformFFI>(PlatformFFI::Instance{&context, 0, false, QString()}, platform);
        testing_support::await(ffi->init("main"));
        core = std::make_unique<TavrixSettingsCoreCalls>(*ffi);
        options = std::make_unique<SettingsOptions>(draft, *core);
    }
    void TearDown() override
    {
        options.reset();
        core.reset();
        ffi.reset();
        standin_reset();
    }

    // Stages the five options "k1" … "k5" (local, server, default, local, server) at "new<i>".
    void stageFive()
    {
        for (int i = 1; i <= 5; ++i) {
            const QString key = QString("k%1").arg(i);
            const QString value = QString("new%1").arg(i);
            // Tested first because 3 fits neither rule below: 1 and 4 leave a remainder of 1 and
            // go to the local store, 2 and 5 go to the server store.
            if (i == 3)
                testing_support::await(options->setDefault(key, value));
            else if (i % 3 == 1)
                testing_support::await(options->setLocal(key, value));
            else
                testing_support::await(options->setServer(key, value));
        }
    }
    // The values written, in order, by every setter of the three stores.
    static std::vector<std::string> writes()
    {
        std::vector<std::string> out;
        for (const auto& entry : testing_support::standinCallLog()) {
            const std::string op = entry.at("op");
            if (op == "main_set_local_option" || op == "main_set_option" ||
                op == "main_set_user_default_option")
                out.push_back(entry.at("args").at("key").get<std::string>() + "=" +
                              entry.at("args").at("value").get<std::string>());
        }
        return out;
    }
    // Runs one save to its end. The log is cleared first, so `writes()` afterwards shows this save
    // alone. A failed save also comes back normally, with its text in `error()`.
    std::shared_ptr<Started> save()
    {
        standin_clear_call_log();
        auto started = start(draft.save());
        EXPECT_TRUE(finishWithClock(*started, clock));
        return started;
    }

    QTemporaryDir home;
    QObject context;
    NativePlatformServices platform;
    std::unique_ptr<PlatformFFI> ffi;
    std::unique_ptr<TavrixSettingsCoreCalls> core;
    ManualClock clock;
    SettingsDraft draft{clock};
    std::unique_ptr<SettingsOptions> options;
};

TEST_F(SettingsDraftSave, WritesEveryFamilyInOrderAndEmptiesTheDraft)
{
    stageFive();
    const auto done = save();
    EXPECT_EQ(done->error(), "");
    EXPECT_EQ(writes(), (std::vector<std::string>{"k1=new1", "k2=new2", "k3=new3", "k4=new4", "k5=new5"}));
    EXPECT_FALSE(draft.dirty());
    EXPECT_EQ(core->mainGetLocalOption("k1"), "new1");
    EXPECT_EQ(core->mainGetOptionSync("k2"), "new2");
    EXPECT_EQ(core->mainGetUserDefaultOption("k3"), "new3");
    EXPECT_EQ(clock.now().count(), 0) << "writes visible at once need no wait";
}

// The originals are empty, so an entry such as "k3=" in the lists is a value being put back. The
// entry that failed is put back as well, since its write may still have arrived.
TEST_F(SettingsDraftSave, FailuresRollBackNewestFirstAndKeepTheEntries)
{
    const struct {
        const char* name;
        std::function<void()> arrange;
        std::string error;
        std::vector<std::string> writes;
        // 1000 ms is 20 reads with a 50 ms wait after each. The rows with a write-back have the
        // same total, so putting values back adds no waiting. When a call fails outright there is
        // nothing to wait for, hence 0.
        long waited; // ms on the clock
    } rows[] = {
        {"a failing read during the check: nothing written",
         [] { standin_set_failure("main_get_option_sync", "E", "read failed", nullptr); },
         "read failed",
         {},
         0},
        {"the third write never shows: 3, 2, 1 written back",
         [] { standin_set_write_lag("k3", -1); },
         "Bad state: Die Einstellung wurde nicht uebernommen.",
         {"k1=new1", "k2=new2", "k3=new3", "k3=", "k2=", "k1="},
         1000},
        {"a write shown after 20 reads is too late",
         [] { standin_set_write_lag("k2", 20); },
         "Bad state: Die Einstellung wurde nicht uebernommen.",
         {"k1=new1", "k2=new2", "k2=", "k1="},
         1000},
        {"a failed rollback: the walk goes on",
         [] { standin_set_failure("main_set_user_default_option", "E", "disk full", nullptr); },
         "Bad state: Speichern und Ruecknahme fehlgeschlagen. Bitte die tatsaechlichen Einstellungen "
         "pruefen.",
         {"k1=new1", "k2=new2", "k3=new3", "k3=", "k2=", "k1="},
         0},
        // Last: the option keeps the other value.
        {"an option changed elsewhere: nothing written",
         [] { standin_set_local_option("k1", "elsewhere"); },
         "Bad state: Einstellungen wurden zwischenzeitlich geaendert. Bitte verwerfen und erneut bearbeiten.",
         {},
         0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the lag or failure of the row before, and the discard drops the five entries its
        // failed save left behind.
        standin_reset();
        draft.discard();
        stageFive();
        // Comes after the staging, which has to read the original values undisturbed. A read
        // failure set earlier would hit the staging and not the save's check.
        row.arrange();
        // The clock runs on from row to row, so only the difference belongs to this one.
        const long before = long(clock.now().count());
        const auto done = save();
        EXPECT_EQ(done->error(), row.error);
        EXPECT_EQ(writes(), row.writes);
        EXPECT_EQ(long(clock.now().count()) - before, row.waited);
        EXPECT_EQ(draft.count(), 5) << "the entries stay staged";
        EXPECT_FALSE(draft.saving());
    }
}

TEST_F(SettingsDraftSave, AWriteShownOnTheTwentiethReadIsInTime)
{
    stageFive();
    // The last lag that still works: 19 reads give the old value and the 20th the new one. That
    // makes 19 waits, 950 ms, where a lag of 20 fails in the table above.
    standin_set_write_lag("k4", 19);
    const auto done = save();
    EXPECT_EQ(done->error(), "");
    EXPECT_EQ(clock.now().count(), 19 * 50);
    EXPECT_FALSE(draft.dirty());
}

TEST_F(SettingsDraftSave, BooleansAndTheirFallbackGetterSeeStagedValues)
{
    EXPECT_TRUE(options->getServerBool("enable-x")) << "an empty enable- option is on";
    // Off is staged as "N" and not as an empty string, since empty would read as on for this key.
    testing_support::await(options->setServerBool("enable-x", false));
    EXPECT_FALSE(options->getServerBool("enable-x"));
    EXPECT_EQ(draft.entries().at(0).second.staged, "N");
    bool live = false;
    const auto getter = [&live] { return live; };
    EXPECT_FALSE(options->getBoolWithFallback("allow-y", false, getter)) << "the live getter without a stage";
    // Flipped to show that the getter is asked on each call and its result is not remembered.
    live = true;
    EXPECT_TRUE(options->getBoolWithFallback("allow-y", false, getter));
    live = false;
    // The live getter says false at this point, so a true result can only come from the staged
    // value.
    testing_support::await(options->setLocalBool("allow-y", true));
    EXPECT_TRUE(options->getBoolWithFallback("allow-y", false, getter)) << "the staged value wins";
    // The flag picks the store: true finds the "N" staged for the server, false above finds the
    // local entry.
    EXPECT_FALSE(options->getBoolWithFallback("enable-x", true));

    standin_set_answer("main_is_share_rdp", "true");
    // This setting is a boolean in the core but text in the draft. The family translates both
    // ways: true reads as "Y", and writing "N" calls the setter with `enable` false.
    const DraftFamily rdp = draftFamily(*core, draft_key::kShareRdp);
    EXPECT_EQ(rdp.read(), "Y");
    standin_clear_call_log();
    testing_support::await(rdp.write("N"));
    EXPECT_EQ(standinCallsOf("main_set_share_rdp"), (std::vector<Json>{Json{{"enable", false}}}));
}

TEST_F(SettingsDraftSave, AfterASaveTheLanguageIsAppliedAndWindowsReload)
{
    // Set in the core directly, without the draft, as if a save had already stored it.
    standin_set_local_option("lang", "de");
    int reloads = 0;
    options->applySavedPreferences([&reloads] { ++reloads; });
    EXPECT_EQ(reloads, 1);
    // The reload has been counted by the time the call returns, but the language change may reach
    // the core later, so the log is polled for it.
    testing_support::runUntil([] { return !standinCallsOf("main_change_language").empty(); });
    EXPECT_EQ(standinCallsOf("main_change_language"), (std::vector<Json>{Json{{"lang", "de"}}}));
}

} // namespace
