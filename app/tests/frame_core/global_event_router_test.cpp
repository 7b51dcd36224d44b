/*
 * Drives the router that hands named events to handlers registered under an event name and a tag,
 * and otherwise to one fallback callback. Tests enter either through tryHandle with a ready event
 * or through handleEventText with JSON text, which also covers decoding and the logging of
 * failures. Handlers append to a shared log, so its order shows who ran and when. Gates hold a
 * handler in the middle of its work to show what waits for it and what does not.
 */
#include "core/global_event_router.h"

#include "async_test_helper.h"
#include "gate.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>

namespace {

using testing_support::await;

// A handler that records "<label>:<event name>" when it runs.
GlobalEventHandler recorder(QStringList& log, const QString& label)
{
    // The log is captured by reference and must outlive the handler, while the label is copied. An
    // event without a name is recorded with "?".
    return [&log, label](const GlobalEvent& event) -> QCoro::Task<void> {
        log << label + QLatin1Char(':') + QString::fromStdString(event.value("name", std::string("?")));
        co_return;
    };
}

// The inner braces make a key and value pair, so the result is the JSON object {"name": name} and
// not a list.
GlobalEvent named(const char* name)
{
    return GlobalEvent{{"name", name}};
}

class GlobalEventRouterTest : public ::testing::Test {
protected:
    std::shared_ptr<GlobalEventRouter> router = std::make_shared<GlobalEventRouter>();
    QStringList log;
};

// The return value tells whether the handler was taken. Both calls are logged, the refused one
// too, hence the count of 2.
TEST_F(GlobalEventRouterTest, KeepsTheFirstHandlerWhenATagIsRegisteredAgainWithoutReplace)
{
    LogCapture capture;
    EXPECT_TRUE(router->registerEventHandler("theme", "main", recorder(log, "first")));
    EXPECT_FALSE(router->registerEventHandler("theme", "main", recorder(log, "second")));

    EXPECT_TRUE(await(router->tryHandle(named("theme"))));
    EXPECT_EQ(log, QStringList{"first:theme"});
    EXPECT_EQ(capture.lines().count("registerEventHandler theme main"), 2);
}

// Registration order is the running order. Replacing "a" puts "a2" in the first place, so the
// event runs a2, b, c and not b, a2, c.
TEST_F(GlobalEventRouterTest, ReplacingAHandlerKeepsItsPlaceAndNewTagsGoLast)
{
    router->registerEventHandler("language", "a", recorder(log, "a"));
    router->registerEventHandler("language", "b", recorder(log, "b"));
    EXPECT_TRUE(router->registerEventHandler("language", "a", recorder(log, "a2"), /*replace=*/true));
    router->registerEventHandler("language", "c", recorder(log, "c"));

    await(router->tryHandle(named("language")));
    EXPECT_EQ(log, (QStringList{"a2:language", "b:language", "c:language"}));
}

// Setting a second callback replaces the first, so "old fallback" shows up in no row.
// Unregistering the last handler of a name makes its events go to the fallback again, as if the
// name had never been registered.
TEST_F(GlobalEventRouterTest, EventsNoHandlerTakesGoToTheLatestFallback)
{
    router->registerEventHandler("gone", "t", recorder(log, "handler"));
    router->unregisterEventHandler("gone", "t");
    router->unregisterEventHandler("never", "t"); // unknown: nothing happens
    router->registerEventHandler("taken", "t", recorder(log, "handler"));
    router->setEventCallback(recorder(log, "old fallback"));
    router->setEventCallback(recorder(log, "fallback"));

    const struct {
        const char* name;
        const char* text;
        const char* expected;
    } rows[] = {
        {"all handlers unregistered", R"({"name":"gone"})", "fallback:gone"},
        {"never registered", R"({"name":"other"})", "fallback:other"},
        {"without a name", R"({"x":1})", "fallback:?"},
        {"taken by a handler", R"({"name":"taken"})", "handler:taken"},
    };
    // The log is cleared per row, so each comparison also proves that exactly one receiver ran.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        log.clear();
        await(GlobalEventRouter::handleEventText(router, row.text));
        EXPECT_EQ(log, QStringList{row.expected});
    }
}

// The router awaits a handler before it starts the next one of the same event. While "slow" is
// held at the gate, "fast" must not have run.
TEST_F(GlobalEventRouterTest, HandlersOfOneEventRunOneAfterAnother)
{
    Gate gate;
    router->registerEventHandler("peers", "slow", [&](const GlobalEvent&) -> QCoro::Task<void> {
        log << "slow started";
        co_await gate.wait();
        log << "slow done";
    });
    router->registerEventHandler("peers", "fast", recorder(log, "fast"));

    // The task starts at once and comes back at the gate, so the first log entry is there before
    // anything is awaited.
    auto running = router->tryHandle(named("peers"));
    EXPECT_EQ(log, QStringList{"slow started"});
    gate.open();
    EXPECT_TRUE(await(std::move(running)));
    EXPECT_EQ(log, (QStringList{"slow started", "slow done", "fast:peers"}));
}

// Order holds within one event only. The second event has its own task and finishes while the
// first is still suspended at the gate.
TEST_F(GlobalEventRouterTest, SecondEventIsHandledWhileTheFirstWaits)
{
    Gate gate;
    router->registerEventHandler("first", "t", [&](const GlobalEvent&) -> QCoro::Task<void> {
        log << "first waiting";
        co_await gate.wait();
        log << "first done";
    });
    router->registerEventHandler("second", "t", recorder(log, "handled"));

    auto first = GlobalEventRouter::handleEventText(router, R"({"name":"first"})");
    auto second = GlobalEventRouter::handleEventText(router, R"({"name":"second"})");
    await(std::move(second));
    EXPECT_EQ(log, (QStringList{"first waiting", "handled:second"}));

    gate.open();
    await(std::move(first));
    EXPECT_EQ(log.last(), "first done");
}

TEST_F(GlobalEventRouterTest, BadEventsAreLoggedAndDroppedWhileOthersGoOn)
{
    // The co_return after the throw is never reached, but it makes the lambda a coroutine. The
    // exception is then stored in the task and appears where the router awaits it, not at the
    // call.
    router->registerEventHandler("throws", "t", [](const GlobalEvent&) -> QCoro::Task<void> {
        throw std::runtime_error("handler broke");
        co_return;
    });
    router->registerEventHandler("fine", "t", recorder(log, "fine"));
    router->setEventCallback(recorder(log, "fallback"));

    // For text that is not JSON only the prefix is compared, since the parser's own message
    // follows it.
    const struct {
        const char* name;
        const char* text;
        const char* logged;
    } rows[] = {
        {"not JSON", "{oops", "json.decode fail(): "},
        {"a JSON list", "[1,2]", "json.decode fail(): the event is not a JSON object"},
        {"a throwing handler", R"({"name":"throws"})",
         "global event handler failed for \"throws\": handler broke"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture capture;
        log.clear();
        await(GlobalEventRouter::handleEventText(router, row.text));
        EXPECT_TRUE(capture.contains(row.logged)) << capture.lines().join('\n').toStdString();
        EXPECT_EQ(capture.lines().size(), 1) << "one line per bad event";
        EXPECT_TRUE(log.isEmpty()) << "a broken event must not reach the fallback";

        // A good event after each bad one shows that the router still works.
        await(GlobalEventRouter::handleEventText(router, R"({"name":"fine"})"));
        EXPECT_EQ(log, QStringList{"fine:fine"});
    }
}

// The handler touches its captures after removing itself, so the router has to keep the running
// function alive until its task ends. The removal must not upset the current pass either: "b"
// still hears the first event, and only "b" hears the second.
TEST_F(GlobalEventRouterTest, AHandlerMayUnregisterItselfWhileItsEventRuns)
{
    router->registerEventHandler("once", "a", [&](const GlobalEvent&) -> QCoro::Task<void> {
        router->unregisterEventHandler("once", "a");
        log << "a";
        co_return;
    });
    router->registerEventHandler("once", "b", recorder(log, "b"));

    await(router->tryHandle(named("once")));
    await(router->tryHandle(named("once")));
    EXPECT_EQ(log, (QStringList{"a", "b:once", "b:once"}));
}

} // namespace
