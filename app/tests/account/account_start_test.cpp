// The main window's start over the demo configuration and the demo accounts of the test server.
#include "async_test_helper.h"
#include "id_api_test_server.h"
#include "standin_window_fixture.h"

#include "instance/main_home_page.h"
#include "instance/window_instance.h"
#include "instance/window_process.h"
#include "models/account_core.h"
#include "models/ffi.h"
#include "models/group_model.h"
#include "models/user_model.h"
#include "native/platform_services.h"
#include "utils/platform_instance_core.h"

#include "standin_control.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using testing_support::runUntil;
using Json = nlohmann::ordered_json;

class AccountStart : public testing_support::StandinWindowFixture {
protected:
    void SetUp() override
    {
        StandinWindowFixture::SetUp();
        copyConfig(QString::fromUtf8(VESKARA_DEMO_CONFIG));
        QFile fixture(QString::fromUtf8(VESKARA_DEMO_API_FIXTURE));
        ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
        server.setFixture(Json::parse(fixture.readAll().toStdString()));
        ASSERT_NE(server.start(), 0);
        qputenv("VESKARA_API_SERVER", server.baseUrl().toUtf8());
        standin_reset();
        pages.homePage = makeMainHomePage;
        pages.loadAddressBookCaches = loadMainAddressBookCaches;
        pages.refreshCurrentUser = refreshMainUser;
    }
    void TearDown() override
    {
        StandinWindowFixture::TearDown();
        qunsetenv("VESKARA_API_SERVER");
    }

    WindowInstance* start() { return startProcess().startInstance({}); }

    static std::vector<std::string> ops()
    {
        standin_drain();
        char* text = standin_call_log();
        const Json log = Json::parse(text);
        standin_free_text(text);
        std::vector<std::string> names;
        for (const Json& call : log)
            names.push_back(call.at("op").get<std::string>());
        return names;
    }
    static long indexOf(const std::vector<std::string>& names, const char* op)
    {
        const auto it = std::find(names.begin(), names.end(), op);
        return it == names.end() ? -1 : long(it - names.begin());
    }

    IdApiTestServer server;
};

TEST_F(AccountStart, TheDemoUserSignsInAfterBothCachesAndARevokedTokenSignsOutAtTheNextStart)
{
    WindowInstance* main = start();
    const auto global = [&] { return main->objects().tryFind<FFI>(); };
    ASSERT_TRUE(runUntil([&] { return global() && global()->userModel().userName().value() == "demo"; }));
    ASSERT_TRUE(runUntil([&] { return global()->groupModel().peers.value()->size() == 120; }));
    const auto names = ops();
    const long firstUuid = indexOf(names, "main_get_uuid");
    ASSERT_GE(indexOf(names, "main_load_ab"), 0);
    ASSERT_GE(indexOf(names, "main_load_group"), 0);
    EXPECT_LT(indexOf(names, "main_load_ab"), firstUuid) << "both cache loads come before the refresh";
    EXPECT_LT(indexOf(names, "main_load_group"), firstUuid);
    EXPECT_EQ(server.requestsTo("/api/currentUser").size(), 1u);
    EXPECT_EQ(server.requestsTo("/api/peers").size(), 2u) << "120 peers in pages of 100";
    EXPECT_EQ(global()->groupModel().users.value().front().name, "demo");

    process.reset();
    server.revokeToken("demo-access-token");
    main = start();
    ASSERT_TRUE(runUntil([&] {
        FFI* ffi = global();
        return ffi && server.requestsTo("/api/currentUser").size() == 2 && !ffi->userModel().isLogin();
    }));
    FFI* ffi = global();
    ASSERT_TRUE(runUntil([&] {
        return ffi->accountCore()->localOption("access_token").isEmpty() &&
               testing_support::await(ffi->accountCore()->loadGroup()).isEmpty() &&
               testing_support::await(ffi->accountCore()->loadAb()).isEmpty();
    }));
    EXPECT_EQ(ffi->accountCore()->localOption("user_info"), "");
}

} // namespace
