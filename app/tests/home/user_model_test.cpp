#include "async_test_helper.h"
#include "log_capture.h"

#include "models/user_model.h"

#include <gtest/gtest.h>

namespace {

using testing_support::await;

TEST(UserModel, StaysSignedOutAndAsksOnlyWhatItsRefreshNeeds)
{
    bool disabled = true;
    QString token;
    QStringList read;
    UserModel model({[&] { return disabled; },
                     [&](const QString& key) {
                         read << key;
                         return token;
                     }});
    model.networkError().set("offline");

    await(model.refreshCurrentUser());
    EXPECT_EQ(model.networkError().value(), "offline") << "accounts disabled: nothing at all";
    EXPECT_TRUE(read.isEmpty());

    disabled = false;
    await(model.refreshCurrentUser());
    EXPECT_EQ(model.networkError().value(), "");
    EXPECT_EQ(read, QStringList{"access_token"});
    EXPECT_FALSE(model.isLogin());

    token = "secret-token";
    LogCapture log;
    await(model.refreshCurrentUser());
    EXPECT_FALSE(model.isLogin());
    EXPECT_TRUE(log.contains("[UserModel] refreshCurrentUser"));
    EXPECT_FALSE(log.contains("secret-token"));
}

} // namespace
