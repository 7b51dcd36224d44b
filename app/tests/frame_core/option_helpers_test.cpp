#include "utils/option_helpers.h"

#include "generated_bridge/tavrix_impl.h"
#include "utils/server_config_import.h"

#include "core_fixture.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cmath>

namespace {

using testing_support::await;
using testing_support::runUntil;

class OptionHelpersTest : public CoreFixture {
protected:
    // Loads a fresh instance each time, so a test can call it again after writing another
    // configuration.
    OptionHelpers& startHelpers()
    {
        start("main");
        helpers = std::make_unique<OptionHelpers>(*ffi);
        return *helpers;
    }

    TavrixImpl& core() { return ffi->ffiBind(); }

    // The helpers refer to *ffi, which the base class destroys, so they go first.
    void TearDown() override
    {
        helpers.reset();
        CoreFixture::TearDown();
    }

    std::unique_ptr<OptionHelpers> helpers;
};

TEST_F(OptionHelpersTest, BooleanOptionsAreStoredWithTheBuildsTextsAndReadBack)
{
    // In a plain build an option at its default is stored as empty text, and what empty means
    // depends on the key: on for "enable-keyboard", off for "allow-remote-restart". A custom
    // client stores "Y" or "N" in every row, so nothing is left to a default.
    const struct {
        const char* key;
        bool value;
        const char* plainText;
        const char* customText;
    } rows[] = {
        {"enable-keyboard", true, "", "Y"},       {"enable-keyboard", false, "N", "N"},
        {"enable-udp-punch", true, "Y", "Y"},     {"allow-remote-restart", false, "", "N"},
        {"allow-remote-restart", true, "Y", "Y"}, {"direct-server", false, "", "N"},
        {"view-only", false, "N", "N"},
    };
    // The configuration is written before the start because the core reads it when first asked.
    // Both the global and the local store are then checked with the same expected text.
    for (const bool customClient : {false, true}) {
        SCOPED_TRACE(customClient ? "custom client" : "plain build");
        writeConfig({{"build", {{"custom_client", customClient}}}});
        OptionHelpers& options = startHelpers();
        ASSERT_EQ(options.isCustomClient(), customClient);
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.key) + (row.value ? "=true" : "=false"));
            const QString expected = customClient ? row.customText : row.plainText;

            await(options.mainSetBoolOption(row.key, row.value));
            EXPECT_EQ(core().mainGetOptionSync(row.key), expected);
            EXPECT_EQ(await(options.mainGetBoolOption(row.key)), row.value);

            await(options.mainSetLocalBoolOption(row.key, row.value));
            EXPECT_EQ(core().mainGetLocalOption(row.key), expected);
            EXPECT_EQ(options.mainGetLocalBoolOptionSync(row.key), row.value);
        }
    }
}

TEST_F(OptionHelpersTest, TheCustomClientFlagIsReadOncePerWindow)
{
    writeConfig({{"build", {{"custom_client", true}}}});
    OptionHelpers& options = startHelpers();
    EXPECT_EQ(options.defaultOptionYes(), "Y");
    EXPECT_EQ(options.defaultOptionTheme(), "system");
    // The flag is changed under a running instance on purpose. The whitelist default remains the
    // custom client's ",", and the core was asked for the flag once for all three defaults.
    writeConfig({{"build", {{"custom_client", false}}}});
    EXPECT_EQ(options.defaultOptionWhitelist(), ",");
    EXPECT_EQ(callsOf("is_custom_client").size(), 1u);
}

TEST_F(OptionHelpersTest, BuildSwitchesWhitelistAndPeerOption)
{
    // Only "Y" turns a switch on: "N" and an absent key both leave it off. An option counts as
    // fixed when its key is listed, even with the value "N".
    writeConfig({{"buildin_options", {{"disable-change-id", "Y"}, {"disable-unlock-pin", "N"}}},
                 {"fixed_options", {{"enable-lan-discovery", "N"}}}});
    OptionHelpers& options = startHelpers();
    EXPECT_TRUE(options.isChangeIdDisabled());
    EXPECT_FALSE(options.isUnlockPinDisabled());
    EXPECT_FALSE(options.isChangePermanentPasswordDisabled());
    EXPECT_TRUE(options.isOptionFixed("enable-lan-discovery"));
    EXPECT_FALSE(options.isOptionFixed("enable-audio"));

    // A lone comma is the custom client's default for the whitelist and counts as empty, just like
    // empty text.
    for (const auto& [whitelist, notEmpty] : {std::pair{"", false}, {",", false}, {"10.0.0.1", true}}) {
        SCOPED_TRACE(whitelist);
        await(core().mainSetOption("whitelist", whitelist));
        EXPECT_EQ(options.whitelistNotEmpty(), notEmpty);
    }

    // The caller gives only the peer's id. The key read is "allow-wayland-keyboard", as setting it
    // flips the answer.
    EXPECT_FALSE(options.mainGetPeerBoolOptionSync("123"));
    await(core().mainSetPeerOption("123", "allow-wayland-keyboard", "Y"));
    EXPECT_TRUE(options.mainGetPeerBoolOptionSync("123"));
}

TEST_F(OptionHelpersTest, TranslatesFailureTextsPieceByPieceAndBuildsConnectionTexts)
{
    writeConfig({{"translations",
                  {{"Failed to connect", "Could not connect"},
                   {"timeout", "timed out"},
                   {"Relayed and encrypted connection", "Relayed, encrypted"}}}});
    OptionHelpers& options = startHelpers();
    // The text is translated on each side of ": " and joined again. A piece without a translation
    // stays as it is.
    EXPECT_EQ(options.translate("Failed to connect: timeout"), "Could not connect: timed out");
    EXPECT_EQ(options.translate("timeout"), "timed out");
    EXPECT_EQ(options.translate("no text for this key"), "no text for this key");
    // The stream type "Relay" is shown as TCP in brackets, and an empty type leaves the brackets
    // out.
    EXPECT_EQ(options.getConnectionText(true, false, "Relay"), "Relayed, encrypted (TCP)");
    EXPECT_EQ(options.getConnectionText(true, false, ""), "Relayed, encrypted");

    // Parts compare as numbers: 2 is less than 10, though as text "2" would come after "10".
    EXPECT_LT(options.versionCmp("1.2.3", "1.10.0"), 0);
    EXPECT_GT(options.versionCmp("1.4.6", "1.4.5"), 0);
    EXPECT_EQ(options.versionCmp("1.4.6", "1.4.6"), 0);
}

// The core's answer wins when it is "true" or "false", whatever the access mode says: "true"
// unblocks even in view mode and "false" blocks even in full mode. With any other answer, view
// blocks and full does not, and the remaining modes block unless modification is allowed with "Y".
TEST_F(OptionHelpersTest, CanBeBlockedFollowsThePermissionAnswerThenTheAccessMode)
{
    const struct {
        const char* name;
        const char* commonAnswer;
        const char* accessMode;
        const char* allowModification;
        bool expected;
    } rows[] = {
        {"permissions allow modification", "true", "view", "", false},
        {"permissions forbid modification", "false", "full", "Y", true},
        {"view mode", "", "view", "Y", true},
        {"full mode", "", "full", "", false},
        {"custom mode, modification allowed", "", "custom", "Y", false},
        {"custom mode, modification not allowed", "other", "", "", true},
    };
    OptionHelpers& options = startHelpers();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Answers are given as JSON text, so the word needs its own quotes: the string "true", not
        // the boolean.
        standin_set_answer("main_get_common", ('"' + std::string(row.commonAnswer) + '"').c_str());
        await(core().mainSetOption("access-mode", row.accessMode));
        await(core().mainSetOption("allow-remote-config-modification", row.allowModification));
        EXPECT_EQ(await(options.canBeBlocked()), row.expected);
    }
}

TEST_F(OptionHelpersTest, ShouldBeBlockedDecidesFromTheMouseTimeAfterItReturns)
{
    OptionHelpers& options = startHelpers();
    QObject control;

    // A mouse time far ahead: the remote side moved the mouse just now.
    standin_set_answer("main_get_mouse_time", "1.0e15");
    // Starts as false, so the later change to true can only come from the delayed decision.
    Observable<bool> block(false);
    await(options.shouldBeBlocked(block, &control));
    EXPECT_FALSE(block.value()) << "the decision comes after the call returns";
    EXPECT_TRUE(runUntil([&] { return block.value(); }));

    // A mouse time long past: not blocked.
    standin_set_answer("main_get_mouse_time", "0.0");
    // The flag is still true from the step before, so this shows that an old mouse time actively
    // clears it.
    await(options.shouldBeBlocked(block, &control));
    EXPECT_TRUE(runUntil([&] { return !block.value(); }));

    // A check that answers false clears the flag at once and asks the core nothing.
    Observable<bool> blocked(true);
    // Counted beforehand because the two steps above may already have made such calls; only an
    // increase would be wrong.
    const auto mouseChecks = callsOf("main_check_mouse_time").size();
    await(options.shouldBeBlocked(blocked, &control, []() -> QCoro::Task<bool> { co_return false; }));
    EXPECT_FALSE(blocked.value());
    EXPECT_EQ(callsOf("main_check_mouse_time").size(), mouseChecks);
}

// Adds the importer with recorded callbacks: who was signed out and which toasts were shown. An
// empty userName stands for nobody signed in.
class ServerConfigTest : public OptionHelpersTest {
protected:
    // The importer keeps working with *ffi and *helpers, so both have to exist before it is built.
    ServerConfigImporter& startImporter()
    {
        startHelpers();
        importer = std::make_unique<ServerConfigImporter>(
            *ffi, *helpers,
            ServerConfigAccount{[this] { return userName; },
                                [this](QString apiServer) -> QCoro::Task<void> {
                                    // Records the API server that the importer asks to sign out
                                    // from.
                                    loggedOutFrom << apiServer;
                                    co_return;
                                }},
            [this](const QString& text) { toasts << text; });
        return *importer;
    }

    // A form without input fields, only with the places for error texts: index 0 is for the ID
    // server and index 2 for the API server.
    ServerConfigForm form() { return ServerConfigForm{std::nullopt, {&errors[0], &errors[1], &errors[2]}}; }

    // The importer refers to both the helpers and the core access, so it goes before either.
    void TearDown() override
    {
        importer.reset();
        OptionHelpersTest::TearDown();
    }

    std::array<Observable<QString>, 3> errors;
    QString userName;
    QStringList loggedOutFrom;
    QStringList toasts;
    std::unique_ptr<ServerConfigImporter> importer;
};

TEST_F(ServerConfigTest, StoresNormalisedServersAndSignsOutWhenTheApiServerChanged)
{
    ServerConfigImporter& servers = startImporter();
    userName = "alice";
    // The API server is read once before storing and once after. The two answers differ and a user
    // is signed in, so the sign-out goes to the old server, whose session it is.
    standin_push_answer("main_get_api_server", R"("https://old.example")");
    standin_push_answer("main_get_api_server", R"("https://new.example")");
    QLineEdit fields[4];
    ServerConfigForm withFields = form();
    withFields.controllers =
        std::array<QPointer<QLineEdit>, 4>{&fields[0], &fields[1], &fields[2], &fields[3]};

    // Spaces around a value and one trailing slash are removed: " id.example/ " becomes
    // "id.example", while "relay.example//" keeps one slash. The cleaned texts are also written
    // back into the fields.
    EXPECT_TRUE(await(servers.setServerConfig(
        withFields, ServerConfig{" id.example/ ", "relay.example//", "https://new.example/", " key "})));

    EXPECT_EQ(core().mainGetOptionSync("custom-rendezvous-server"), "id.example");
    EXPECT_EQ(core().mainGetOptionSync("relay-server"), "relay.example/") << "only one trailing slash goes";
    EXPECT_EQ(core().mainGetOptionSync("api-server"), "https://new.example");
    EXPECT_EQ(core().mainGetOptionSync("key"), "key");
    EXPECT_EQ(fields[0].text(), "id.example");
    EXPECT_EQ(fields[3].text(), "key");
    EXPECT_EQ(loggedOutFrom, QStringList{"https://old.example"});
    // Three servers are given but the core tests two, the ID server first.
    const auto tested = callsOf("main_test_if_valid_server");
    ASSERT_EQ(tested.size(), 2u);
    EXPECT_EQ(tested[0].at("server"), "id.example");
    EXPECT_EQ(tested[0].at("testWithProxy"), true);
}

TEST_F(ServerConfigTest, RefusedServersStoreNothing)
{
    ServerConfigImporter& servers = startImporter();

    // The API server is refused for its scheme without asking the core: the single test counted at
    // the end belongs to "bad host" below.
    EXPECT_FALSE(await(servers.setServerConfig(form(), ServerConfig{"", "", "ftp://api.example", ""})));
    EXPECT_EQ(errors[2].value(), "API Server: invalid_http");

    standin_push_answer("main_test_if_valid_server", R"("Invalid server")");
    EXPECT_FALSE(await(servers.setServerConfig(form(), ServerConfig{"bad host", "", "", ""})));
    EXPECT_EQ(errors[0].value(), "Invalid server");

    // All checks come before the first store, so a refusal leaves the former settings whole and
    // not half replaced.
    EXPECT_TRUE(callsOf("main_set_option").empty());
    EXPECT_TRUE(callsOf("main_test_if_valid_server").size() == 1u) << "empty servers are not tested";
}

// The return value tells whether the text could be read, not whether it was usable. A
// configuration without a host is returned, yet gets the same toast as garbage.
TEST_F(ServerConfigTest, ImportToastsEachOutcome)
{
    ServerConfigImporter& servers = startImporter();

    EXPECT_FALSE(servers.importConfig(form(), std::nullopt));
    EXPECT_FALSE(servers.importConfig(form(), "  "));
    EXPECT_FALSE(servers.importConfig(form(), "garbage"));
    const auto noHost = servers.importConfig(form(), R"({"relay":"r"})");
    ASSERT_TRUE(noHost);
    EXPECT_EQ(noHost->relayServer, "r");
    EXPECT_EQ(toasts, (QStringList{"Clipboard is empty", "Clipboard is empty", "Invalid server configuration",
                                   "Invalid server configuration"}));

    toasts.clear();
    // The outer spaces are part of the test: text from a clipboard may carry them and must still
    // be read.
    const auto imported = servers.importConfig(form(), R"(  {"host":"id.example","key":"k"}  )");
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->idServer, "id.example");
    // importConfig returns before the servers are stored, so the success toast has to be waited
    // for. Once it is there, the stored option can be checked.
    ASSERT_TRUE(runUntil([&] { return !toasts.isEmpty(); }));
    EXPECT_EQ(toasts, QStringList{"Import server configuration successfully"});
    EXPECT_EQ(core().mainGetOptionSync("custom-rendezvous-server"), "id.example");
}

} // namespace
