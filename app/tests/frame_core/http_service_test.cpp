#include "utils/http_service.h"

#include "common/lifetime_guard.h"
#include "common/option_keys.h"
#include "generated_bridge/tavrix_impl.h"
#include "utils/core_http_queue.h"
#include "utils/option_helpers.h"

#include "core_fixture.h"
#include "id_api_test_server.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>

namespace {

using testing_support::await;
using testing_support::runUntil;
using Json = nlohmann::ordered_json;

// The network manager and the queue belong to the fixture and outlive the services built from
// them, so a test can ask the queue about a URL after its service is gone.
class HttpServiceTest : public CoreFixture {
protected:
    // The core's home must be in place before start loads it, and the helpers need the loaded
    // core.
    void SetUp() override
    {
        CoreFixture::SetUp();
        ASSERT_NE(server.start(), 0);
        start("main");
        helpers = std::make_unique<OptionHelpers>(*ffi);
    }

    // The helpers refer to *ffi, so they go before the base class destroys it.
    void TearDown() override
    {
        helpers.reset();
        CoreFixture::TearDown();
    }

    // A test passes a small maxPolls to reach the poll bound without waiting for the full number
    // of polls.
    HttpService service(int maxPolls = HttpService::kMaxPolls)
    {
        return HttpService(*ffi, *helpers, network, queue, maxPolls);
    }

    // "N" alone is not enough: with a proxy set, requests still go through the core.
    void usePlainClient()
    {
        await(ffi->ffiBind().mainSetLocalOption(OptionKey::kEnableHttpThroughCore, "N"));
    }

    // The echo address answers with a JSON description of the request it received, so tests see
    // what really went over the wire.
    static Json echoOf(const HttpResponse& response) { return Json::parse(response.body.toStdString()); }

    IdApiTestServer server;
    QNetworkAccessManager network;
    CoreHttpQueue queue;
    std::unique_ptr<OptionHelpers> helpers;
};

TEST_F(HttpServiceTest, GoesThroughTheCoreByDefaultWithTheBearerHeader)
{
    await(ffi->ffiBind().mainSetLocalOption("access_token", "tok-123"));
    HttpService http = service();
    HttpHeaders headers = http.getHttpHeaders();
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_EQ(headers[0], std::pair(QStringLiteral("Authorization"), QStringLiteral("Bearer tok-123")));
    headers.emplace_back("Content-Type", "application/json");
    // The core answers " " (still running) a few times before the real answer.
    for (int i = 0; i < 3; ++i)
        standin_push_answer("main_get_http_status", R"(" ")");

    // Each status answer of a single space means "ask again". Three of them and the real answer
    // make at least 4 asks, checked below as a lower bound because the request itself may take
    // longer.
    const HttpResponse response = await(http.post(server.baseUrl() + "/api/echo", R"({"id":"1"})", headers));

    EXPECT_EQ(response.statusCode, 200);
    const Json echo = echoOf(response);
    EXPECT_EQ(echo.at("method"), "POST");
    EXPECT_EQ(echo.at("authorization"), "Bearer tok-123");
    EXPECT_EQ(echo.at("body"), R"({"id":"1"})");
    EXPECT_EQ(response.header("x-echo"), "yes");
    const auto started = callsOf("main_http_request");
    ASSERT_EQ(started.size(), 1u);
    // The core is given the method in lower case and the headers as JSON text, while the server
    // sees "POST".
    EXPECT_EQ(started[0].at("method"), "post");
    EXPECT_EQ(Json::parse(started[0].at("header").get<std::string>()).at("Authorization"), "Bearer tok-123");
    EXPECT_GE(callsOf("main_get_http_status").size(), 4u);
}

TEST_F(HttpServiceTest, UsesThePlainClientOnlyWhenCoreHttpIsOffAndNoProxyIsSet)
{
    // One service serves all rows, so the option and the proxy status have to be read anew for
    // each request.
    HttpService http = service();
    const struct {
        const char* name;
        const char* option;
        bool proxy;
        bool throughCore;
    } rows[] = {
        {"option unset", "", false, true},
        {"option other than N", "Y", false, true},
        {"option N, proxy set", "N", true, true},
        {"option N, no proxy", "N", false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the calls of the row before, so the count below belongs to this row alone.
        standin_reset();
        await(ffi->ffiBind().mainSetLocalOption(OptionKey::kEnableHttpThroughCore, row.option));
        standin_set_answer("main_get_proxy_status", row.proxy ? "true" : "false");

        const HttpResponse response =
            await(http.deleteRequest(server.baseUrl() + "/api/echo", "[\"a\"]", {}));
        const Json echo = echoOf(response);
        EXPECT_EQ(echo.at("method"), "DELETE");
        EXPECT_EQ(echo.at("body"), "[\"a\"]");
        EXPECT_EQ(callsOf("main_http_request").size(), row.throughCore ? 1u : 0u);
    }
}

TEST_F(HttpServiceTest, ThePlainClientReturnsEveryStatusAndDecodesBadUtf8)
{
    usePlainClient();
    HttpService http = service();

    // An HTTP error status is an ordinary response. Only a request that gets no response throws,
    // as the unreachable port does at the end.
    const HttpResponse missing = await(http.get(server.baseUrl() + "/api/status/404"));
    EXPECT_EQ(missing.statusCode, 404);

    const HttpResponse bytes = await(http.get(server.baseUrl() + "/api/bad-utf8"));
    EXPECT_EQ(decode_http_response(bytes), QStringLiteral("ok \uFFFD\uFFFD end"));

    const HttpResponse json = await(http.get(server.baseUrl() + "/api/echo"));
    EXPECT_EQ(echoOf(json).at("content_type"), "application/json") << "default header when none are given";

    // getHttpHeaders gives just the Authorization header. As the list is not empty, the default
    // Content-Type is not added, and the server reports an empty one.
    await(ffi->ffiBind().mainSetLocalOption("access_token", "plain-tok"));
    const Json given = echoOf(await(http.post(server.baseUrl() + "/api/echo", "{}", http.getHttpHeaders())));
    EXPECT_EQ(given.at("authorization"), "Bearer plain-tok");
    EXPECT_EQ(given.at("content_type"), "") << "given headers are sent as they are";

    try {
        await(http.get("http://127.0.0.1:1/unreachable"));
        ADD_FAILURE() << "no failure";
    } catch (const HttpServiceError& error) {
        EXPECT_FALSE(QString::fromUtf8(error.what()).isEmpty());
    }
}

// Qt's client inflates a body by itself only if it set Accept-Encoding itself. When the caller
// sets that header, the compressed bytes come through and the service must inflate them, or the
// echo would not parse as JSON.
TEST_F(HttpServiceTest, AGzipBodyTheCallerAskedForArrivesInflatedOnBothRoads)
{
    const struct {
        const char* name;
        bool plain;
        bool askGzip;
    } rows[] = {
        {"core road, gzip asked", false, true},
        {"plain road, gzip asked", true, true},
        {"core road, nothing asked", false, false},
        {"plain road, nothing asked (the client asks and inflates itself)", true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        standin_reset();
        await(ffi->ffiBind().mainSetLocalOption(OptionKey::kEnableHttpThroughCore, row.plain ? "N" : ""));
        HttpService http = service();
        HttpHeaders headers{{"Content-Type", "application/json"}};
        if (row.askGzip)
            headers.emplace_back("Accept-Encoding", "gzip");
        const HttpResponse response = await(http.post(server.baseUrl() + "/api/echo", R"({"a":1})", headers));
        EXPECT_EQ(response.statusCode, 200);
        EXPECT_EQ(echoOf(response).at("body"), R"({"a":1})");
        // The Content-Encoding header stays in the response although the body is already inflated.
        // It proves here that the server really compressed.
        if (row.askGzip) {
            EXPECT_EQ(response.header("Content-Encoding").value_or("").toLower(), "gzip")
                << "sent compressed";
        }
    }
}

// Two ways to give up with the same error text: the core answers null, or it goes on answering
// "still running" beyond maxPolls.
TEST_F(HttpServiceTest, TheCoreKnowingNoRequestOrNeverFinishingFails)
{
    // With maxPolls 3 the core is asked 4 times: the first ask and 3 more.
    const struct {
        const char* name;
        int maxPolls;
        const char* answers;
        size_t asks;
    } rows[] = {
        {"no request known at the first ask", HttpService::kMaxPolls, "null", 1},
        {"still running after the poll bound", 3, R"(" ")", 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        standin_reset();
        standin_set_answer("main_get_http_status", row.answers);
        HttpService http = service(row.maxPolls);
        try {
            await(http.get(server.baseUrl() + "/api/echo"));
            ADD_FAILURE() << "no failure";
        } catch (const HttpServiceError& error) {
            EXPECT_STREQ(error.what(), "The HTTP request failed");
        }
        EXPECT_EQ(callsOf("main_get_http_status").size(), row.asks);
        EXPECT_FALSE(queue.isBusy(server.baseUrl() + "/api/echo")) << "a failed request gives its URL back";
    }
}

// The server holds each request until release. If the second did not wait for the URL's turn, it
// would be started in the core while the first is held.
TEST_F(HttpServiceTest, TwoCoreRequestsToOneUrlRunOneAfterTheOther)
{
    HttpService http = service();
    const QString url = server.baseUrl() + "/api/held";
    auto first = http.get(url);
    auto second = http.get(url);

    ASSERT_TRUE(runUntil([&] { return server.heldCount() == 1; }));
    EXPECT_EQ(callsOf("main_http_request").size(), 1u) << "the second request waits for the first";
    server.release();
    EXPECT_EQ(await(std::move(first)).body, "answer 1");

    // The second request reaches the server only after the first has ended and given its turn
    // back, so it has to be waited for again.
    ASSERT_TRUE(runUntil([&] { return server.heldCount() == 1; }));
    server.release();
    EXPECT_EQ(await(std::move(second)).body, "answer 2");
    EXPECT_EQ(server.heldSeen(), 2);
}

TEST_F(HttpServiceTest, ARequestWhoseWindowClosesWhilePollingEndsQuietlyAndFreesItsUrl)
{
    standin_set_answer("main_get_http_status", R"(" ")");
    HttpService http = service();
    const QString url = server.baseUrl() + "/api/echo";
    auto running = http.get(url);
    // Two asks show that the request is inside its polling loop, not still waiting for its turn or
    // being started.
    ASSERT_TRUE(runUntil([&] { return callsOf("main_get_http_status").size() >= 2; }));

    // The window goes as its instance does: the core access first, then the context object.
    helpers.reset();
    ffi.reset();
    context.reset();
    // The service is still alive but its core access is gone, so the task must end by cancellation
    // before it asks the core again.
    EXPECT_THROW(await(std::move(running)), TaskCancelled);
    EXPECT_FALSE(queue.isBusy(url));
}

// Nothing else would ever resume them: a sleeping poll of a service torn down, a reply deleted with
// its network manager. Each ends on the next turns, not inside the destructor.
TEST_F(HttpServiceTest, ARequestWhoseServiceOrNetworkGoesWhileWaitingEndsOnTheNextTurn)
{
    const QString url = server.baseUrl() + "/api/held";
    // In each row the object dropped is the one that the waiting task depends on to be resumed.
    const struct {
        const char* name;
        bool plain;
        bool dropNetwork;
    } rows[] = {
        {"core road, service goes while the poll sleeps", false, false},
        {"plain road, service goes", true, false},
        {"plain road, network manager goes", true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        standin_reset();
        standin_set_answer("main_get_http_status", R"(" ")");
        if (row.plain)
            usePlainClient();
        // Shadows the fixture's network manager, so that this one can be destroyed within the row.
        auto network = std::make_unique<QNetworkAccessManager>();
        auto http = std::make_unique<HttpService>(*ffi, *helpers, *network, queue);
        std::optional<QCoro::Task<HttpResponse>> running(http->get(url));
        // The plain road is known to be waiting when the server holds its request, the core road
        // when the core was asked twice.
        ASSERT_TRUE(runUntil([&] {
            return row.plain ? server.heldCount() == 1 : callsOf("main_get_http_status").size() >= 2;
        }));
        if (row.dropNetwork)
            network.reset();
        else
            http.reset();
        EXPECT_THROW(await(std::move(*running)), TaskCancelled);
        EXPECT_FALSE(queue.isBusy(url));
        // Drops whichever of the two is left; resetting the empty one does nothing. The server
        // then lets go of its held request, so that the next row counts from zero.
        network.reset();
        http.reset();
        server.release();
        testing_support::drainEvents();
    }
}

} // namespace
