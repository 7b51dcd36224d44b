// The account models over the stand-in core and the local ID/API test server, with a small fixture.
#pragma once

#include "core_fixture.h"
#include "id_api_test_server.h"
#include "log_capture.h"

#include "common/option_keys.h"
#include "generated_bridge/tavrix_impl.h"
#include "models/ab_model.h"
#include "models/account_core.h"
#include "models/group_model.h"
#include "models/user_model.h"
#include "utils/http_service.h"
#include "utils/option_helpers.h"

#include <QNetworkAccessManager>

#include <memory>

class AccountFixture : public CoreFixture {
protected:
    using Json = nlohmann::ordered_json;
    static constexpr const char* kToken = "tok-alice";

    static Json smallFixture()
    {
        return Json::parse(R"({
          "users": [{"name": "bob", "display_name": "Bob", "status": 1},
                    {"name": "alice", "display_name": "Alice A.", "avatar": "a.png", "email": "a@x", "status": 1},
                    {"name": "carl", "status": 0}],
          "tokens": {"tok-alice": "alice"},
          "device_groups": [{"name": "Zeta"}, {"name": "Alpha"}, {"name": "alpha"}],
          "peers": [{"id": "111", "user_name": "alice", "device_group_name": "Alpha", "status": 1,
                     "info": {"username": "al", "os": "Windows / 10 22H2", "device_name": "desk"}},
                    {"id": "222", "user_name": "bob", "device_group_name": "", "note": "n", "status": 1,
                     "info": {"os": "Ubuntu 22.04 / linux 6"}}]
        })");
    }

    void SetUp() override
    {
        CoreFixture::SetUp();
        ASSERT_NE(server.start(), 0);
        server.setFixture(smallFixture());
        start("main");
        testing_support::await(ffi->ffiBind().mainSetOption("api-server", server.baseUrl()));
        testing_support::await(ffi->ffiBind().mainSetLocalOption(OptionKey::kEnableHttpThroughCore, "N"));
        helpers = std::make_unique<OptionHelpers>(*ffi);
        http = std::make_unique<HttpService>(*ffi, *helpers, network);
        account = makeTavrixAccountCore(*ffi, *http, [this](const QString& name) { fired.append(name); });
        user = std::make_unique<UserModel>(account.get());
        ab = std::make_unique<AbModel>();
        ab->setAccountCore(account.get());
        groups = std::make_unique<GroupModel>(Peers::Registrar{}, account.get(), user.get());
        user->setOtherModels(ab.get(), groups.get());
    }

    void TearDown() override
    {
        user.reset();
        groups.reset();
        ab.reset();
        account.reset();
        http.reset();
        helpers.reset();
        // A request the models left waiting ends with its service, on the next turns.
        testing_support::drainEvents();
        CoreFixture::TearDown();
    }

    void setToken(const QString& token)
    {
        standin_set_local_option("access_token", token.toUtf8().constData());
    }
    QString localOption(const char* key) { return ffi->ffiBind().mainGetLocalOption(key); }
    // Signs in as alice through a refresh.
    void signIn()
    {
        setToken(kToken);
        testing_support::await(user->refreshCurrentUser());
        ASSERT_EQ(user->userName().value(), "alice");
    }

    IdApiTestServer server;
    QNetworkAccessManager network;
    std::unique_ptr<OptionHelpers> helpers;
    std::unique_ptr<HttpService> http;
    std::unique_ptr<AccountCore> account;
    std::unique_ptr<UserModel> user;
    std::unique_ptr<AbModel> ab;
    std::unique_ptr<GroupModel> groups;
    QStringList fired;
};
