#include "common/observable.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace {

// Records what its listener hears for as long as it lives.
struct Owner {
    Owner(Observable<int>& value, std::vector<int>& heard)
        : subscription(value.subscribe([&heard](const int& v) { heard.push_back(v); }))
    {
    }
    Subscription subscription;
};

TEST(Observable, AListenerWhoseOwnerIsGoneIsNeverCalled)
{
    Observable<int> value{0};
    std::vector<int> heard;
    auto owner = std::make_unique<Owner>(value, heard);
    value.set(1);
    owner.reset();
    value.set(2);
    EXPECT_EQ(heard, std::vector<int>{1});
    EXPECT_EQ(value.listenerCount(), 0u);

    // Gone while the same change is being told: an earlier listener ends the later one's owner.
    std::vector<int> first;
    Subscription ender = value.subscribe([&](const int& v) {
        first.push_back(v);
        owner.reset();
    });
    owner = std::make_unique<Owner>(value, heard);
    value.set(3);
    EXPECT_EQ(first, std::vector<int>{3});
    EXPECT_EQ(heard, std::vector<int>{1}) << "the ended owner's listener was called";
    EXPECT_EQ(value.listenerCount(), 1u);
}

TEST(Observable, ASubscriptionMadeDuringANotificationHearsFromTheNextChangeOn)
{
    Observable<int> value{0};
    std::vector<int> late;
    std::optional<Subscription> lateSubscription;
    value.listen([&](const int&) {
        if (!lateSubscription)
            lateSubscription = value.subscribe([&late](const int& v) { late.push_back(v); });
    });
    value.set(1);
    EXPECT_TRUE(late.empty());
    value.set(2);
    value.set(3);
    EXPECT_EQ(late, (std::vector<int>{2, 3}));
}

TEST(Observable, UnsubscribingWhileBeingToldKeepsTheOthersAndNestedChanges)
{
    Observable<int> value{0};
    std::vector<int> heard;
    Subscription once;
    once = value.subscribe([&](const int& v) {
        heard.push_back(100 + v);
        once.reset(); // its own function is still running
    });
    Subscription echo = value.subscribe([&](const int& v) {
        heard.push_back(v);
        if (v == 1)
            value.set(2); // a nested change reaches every listener still subscribed
    });
    value.set(1);
    EXPECT_EQ(heard, (std::vector<int>{101, 1, 2}));
    value.set(5);
    EXPECT_EQ(heard, (std::vector<int>{101, 1, 2, 5}));
    EXPECT_EQ(value.listenerCount(), 1u);

    // A moved subscription keeps its listener; one that outlives its observable is harmless.
    Subscription moved = std::move(echo);
    EXPECT_FALSE(echo.active());
    value.set(6);
    EXPECT_EQ(heard.back(), 6);
    auto shortLived = std::make_unique<Observable<int>>(0);
    Subscription outliving = shortLived->subscribe([](const int&) {});
    shortLived.reset();
    outliving.reset();
}

TEST(Observable, AListenerMayDestroyTheObservableItHears)
{
    auto value = std::make_unique<Observable<int>>(0);
    int laterCalls = 0;
    value->listen([&](const int&) { value.reset(); });
    value->listen([&](const int&) { ++laterCalls; });
    value->set(1);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(laterCalls, 0);
}

} // namespace
