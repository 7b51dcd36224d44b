// The web API's shared rules: reply decoding, the action reply's text, the headers and the paging.
#include "account_fixture.h"

#include <gtest/gtest.h>

namespace {

using testing_support::await;
using Json = nlohmann::ordered_json;

// Sends scripted replies through the real HTTP client into the decoders and the paged fetch, and
// turns their exceptions into plain values that a table of cases can compare.
class WebApiTest : public AccountFixture {
protected:
    HttpResponse replyOf(int status, const QByteArray& body)
    {
        IdApiTestServer::Script script;
        script.status = status;
        script.body = body;
        // The type is deliberately not JSON. The rows with a JSON body still decode, so the
        // decoders go by the body and not by the declared type.
        script.contentType = "text/plain";
        server.script("/api/scripted", script);
        return await(http->get(server.baseUrl() + "/api/scripted"));
    }

    // Failures may carry an empty text, as the row with an empty error does, so success needs a
    // mark of its own, "<ok>". Each failure is also checked to carry the status of its reply.
    static QString queryFailure(const HttpResponse& response)
    {
        try {
            queryReplyMap(response);
        } catch (const WebApiError& error) {
            EXPECT_EQ(error.statusCode(), response.statusCode);
            return error.text();
        }
        return QStringLiteral("<ok>");
    }

    // One fetch of `path` in pages; the records read and the failure, if any.
    std::pair<int, QString> fetch(const QString& path, bool serverOnce = false, bool contentType = true)
    {
        // The counter lives outside the try block, so a fetch that fails midway still reports how
        // many records it had delivered by then.
        int records = 0;
        PagedFetch paged;
        paged.path = path;
        // The empty value is part of the test: a key without a value must still appear in the
        // query.
        paged.extraQuery = {{"accessible", ""}, {"status", "1"}};
        paged.serverOncePerFetch = serverOnce;
        paged.contentType = contentType;
        paged.onRecord = [&](const Json&) { ++records; };
        try {
            await(fetchPaged(*account, paged));
        } catch (const std::exception& error) {
            return {records, QString::fromUtf8(error.what())};
        }
        return {records, QString()};
    }
};

TEST_F(WebApiTest, RepliesDecodeByStatusAndBody)
{
    // 6 + 194 makes 200 characters, long enough for the decoder to describe the body instead of
    // quoting it as it does with "Bad gateway".
    const QByteArray html = "<html>" + QByteArray(194, 'x');
    // An error text that is not empty wins over the status, so 403 gives just "Forbidden!".
    // Without one, a status other than 200 puts "HTTP 500" or the like in front, and a 200 body
    // passes through unchanged. The map form is stricter: the mere presence of the error key
    // fails, even with an empty or null value.
    const struct {
        const char* name;
        int status;
        QByteArray body;
        const char* action; // _jsonDecodeActionResp
        const char* query;  // queryReplyMap's failure, "<ok>" when it reads the map
    } rows[] = {
        {"200 empty", 200, "", "", nullptr},
        {"200 {}", 200, "{}", "{}", "<ok>"},
        {"200 empty error", 200, R"({"error":""})", R"({"error":""})", ""},
        {"200 error", 200, R"({"error":"no such book"})", "no such book", "no such book"},
        {"403 error", 403, R"({"error":"Forbidden!"})", "Forbidden!", "Forbidden!"},
        {"500 empty", 500, "", "HTTP 500", nullptr},
        {"500 text", 500, "oops", "HTTP 500, oops", "HTTP 500, oops"},
        {"502 short text", 502, "Bad gateway", "HTTP 502, Bad gateway", "HTTP 502, Bad gateway"},
        {"200 short text", 200, "Bad gateway", "Bad gateway", "Bad gateway"},
        {"500 data no error", 500, R"({"data":[1]})", R"(HTTP 500, {"data":[1]})", "HTTP 500"},
        {"200 array", 200, "[1,2]", "[1,2]", "[1,2]"},
        {"200 number error", 200, R"({"error":7})", "7", "7"},
        {"200 null error", 200, R"({"error":null})", R"({"error":null})", "null"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const HttpResponse response = replyOf(row.status, row.body);
        EXPECT_EQ(_jsonDecodeActionResp(response), QString::fromUtf8(row.action));
        // The two rows with an empty body have no expected text for the map form, so it is not
        // called for them; an empty body is tried separately further down.
        if (row.query) {
            EXPECT_EQ(queryFailure(response), QString::fromUtf8(row.query));
        }
    }

    // A long body is not quoted: the decoder describes it.
    const HttpResponse long200 = replyOf(200, html);
    const QString failure = queryFailure(long200);
    EXPECT_FALSE(failure.contains("<html>")) << failure.toStdString();
    EXPECT_FALSE(failure.isEmpty());
    // The status prefix stays in front even when the body is too long to quote.
    EXPECT_TRUE(queryFailure(replyOf(502, html)).startsWith("HTTP 502, "));
    EXPECT_EQ(_jsonDecodeActionResp(replyOf(404, "")), "HTTP 404");
    // Only 200 counts as plain success for an action: an empty 200 body gives an empty text, while
    // an empty 201 gives "HTTP 201".
    EXPECT_EQ(_jsonDecodeActionResp(HttpResponse{201, {}, "", ""}), "HTTP 201");

    // The list form refuses an object, the map form an array.
    EXPECT_THROW(_jsonDecodeRespList("{}", 200), WebApiError);
    EXPECT_NO_THROW(_jsonDecodeRespList("[]", 200));
    try {
        _jsonDecodeRespMap("", 200);
        ADD_FAILURE() << "an empty body decodes";
    } catch (const WebApiError& error) {
        EXPECT_FALSE(error.text().isEmpty()) << "the decoder's own description";
    }
}

TEST_F(WebApiTest, TheLogFormLeavesAShortBodyOut)
{
    try {
        _jsonDecodeRespMap("secret body", 502);
    } catch (const std::exception& error) {
        // "secret body" has 11 characters. The log text gives only that length, while what() keeps
        // the body itself, so the two must not be swapped when something is logged.
        EXPECT_EQ(webApiLogText(error), "HTTP 502, a malformed body of 11 characters");
        EXPECT_EQ(QString::fromUtf8(error.what()), "HTTP 502, secret body");
    }
}

TEST_F(WebApiTest, AnEmptyPostCarriesTheThreeHeadersInOrder)
{
    setToken(kToken);
    HttpHeaders headers = http->getHttpHeaders();
    headers.emplace_back("Content-Type", "application/json");
    // Called twice to show that a repeated call adds no second Content-Length; the list compared
    // below would then have four names instead of three.
    _setEmptyBody(headers);
    _setEmptyBody(headers);
    await(http->post(server.baseUrl() + "/api/echo", std::nullopt, headers));
    const auto sent = server.requestsTo("/api/echo");
    ASSERT_EQ(sent.size(), 1u);
    QList<QByteArray> names;
    for (const auto& [name, value] : sent[0].headers) {
        // The HTTP client adds headers of its own, so the others are filtered out before the order
        // is compared.
        if (name == "Authorization" || name == "Content-Type" || name == "Content-Length")
            names.append(name);
    }
    EXPECT_EQ(names, (QList<QByteArray>{"Authorization", "Content-Type", "Content-Length"}));
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok-alice");
    EXPECT_EQ(sent[0].header("Content-Length"), "0");
}

TEST_F(WebApiTest, PagesFollowTheFirstTotal)
{
    setToken(kToken);
    // The total is passed as JSON so that a row can give a whole number, a real one or none at
    // all.
    const auto page = [](std::optional<Json> total, int items) {
        Json body = Json::object();
        if (total)
            body["total"] = *total;
        body["data"] = Json::array();
        for (int i = 0; i < items; ++i)
            body["data"].push_back({{"name", "g" + std::to_string(i)}});
        return QByteArray::fromStdString(body.dump());
    };
    // A first total of 150 asks for two pages, and the 400 in the second reply is ignored. All 200
    // records are then delivered, so the total sets the number of pages and does not cut off
    // records. The real total fails with 0 records although its page held 100, because it is
    // checked before any record is handed on. A data value that is no list counts as empty, but a
    // list item that is no object fails.
    const struct {
        const char* name;
        std::vector<QByteArray> pages; // answered in order, the last again
        int requests;
        int records;
        bool fails;
    } rows[] = {
        {"250", {page(250, 100), page(250, 100), page(250, 50)}, 3, 250, false},
        {"200", {page(200, 100), page(200, 100)}, 2, 200, false},
        {"0", {page(0, 0)}, 1, 0, false},
        {"absent", {page(std::nullopt, 5)}, 1, 0, false},
        {"changing: the first total holds", {page(150, 100), page(400, 100)}, 2, 200, false},
        {"a real total", {page(Json(250.0), 100)}, 1, 0, true},
        {"data not a list", {R"({"total":1,"data":{"a":1}})"}, 1, 0, false},
        {"an item not an object", {R"({"total":1,"data":[1]})"}, 1, 0, true},
        {"a text total", {R"({"total":"3"})"}, 1, 0, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server.clearRequestLog();
        for (const QByteArray& body : row.pages) {
            IdApiTestServer::Script script;
            script.body = body;
            script.once = true;
            server.script("/api/list", script);
        }
        const auto [records, failure] = fetch("/api/list");
        // Replies that were not used up are dropped here, so they cannot answer the next row.
        server.clearScripts();
        EXPECT_EQ(int(server.requestsTo("/api/list").size()), row.requests);
        EXPECT_EQ(records, row.records);
        EXPECT_EQ(!failure.isEmpty(), row.fails) << failure.toStdString();
    }
}

TEST_F(WebApiTest, EachPageCarriesItsQueryAndHeadersAndTheServerIsAskedAsTold)
{
    setToken(kToken);
    // The API server's path stays before the list's.
    await(ffi->ffiBind().mainSetOption("api-server", server.baseUrl() + "/base"));
    // This script is not limited to one use and answers every page. Its data is empty, yet three
    // pages are asked for, because paging follows the total of 250 and does not stop at an empty
    // page.
    IdApiTestServer::Script script;
    script.body = R"({"total":250,"data":[]})";
    server.script("/base/api/peers", script);

    standin_clear_call_log();
    EXPECT_EQ(fetch("/api/peers", true, false).second, QString());
    EXPECT_EQ(callsOf("main_get_api_server").size(), 1u) << "once per fetch";
    const auto sent = server.requestsTo("/base/api/peers");
    ASSERT_EQ(sent.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        // The paging keys come first and the extra query follows in the order it was given, empty
        // value included.
        const QList<QPair<QString, QString>> expected{
            {"current", QString::number(i + 1)}, {"pageSize", "100"}, {"accessible", ""}, {"status", "1"}};
        EXPECT_EQ(sent[i].query, expected);
    }
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok-alice");
    EXPECT_FALSE(sent[0].header("Content-Type").has_value()) << "the group lists carry one header";

    // The second fetch uses the defaults of the helper: the API server is looked up again for each
    // request, and the content type is sent. Both logs are cleared, since the first fetch used the
    // same path.
    standin_clear_call_log();
    server.clearRequestLog();
    EXPECT_EQ(fetch("/api/peers").second, QString());
    EXPECT_EQ(callsOf("main_get_api_server").size(), 3u) << "once per request";
    const auto withType = server.requestsTo("/base/api/peers");
    ASSERT_EQ(withType.size(), 3u);
    QList<QByteArray> ours;
    for (const auto& [name, value] : withType[0].headers) {
        if (name == "Authorization" || name == "Content-Type")
            ours.append(name);
    }
    EXPECT_EQ(ours, (QList<QByteArray>{"Authorization", "Content-Type"})) << "the token first";
    EXPECT_EQ(withType[0].header("Content-Type"), "application/json");
}

TEST_F(WebApiTest, AFailedPageEndsTheFetchWithItsStatus)
{
    setToken(kToken);
    IdApiTestServer::Script script;
    script.status = 401;
    script.body = R"({"error":"Invalid token"})";
    server.script("/api/list", script);
    std::vector<int> statuses;
    PagedFetch paged;
    paged.path = "/api/list";
    // The callback receives the status even though the page fails. One entry in the list shows
    // that it was called once and that no second page was asked for.
    paged.onStatus = [&](int status) { statuses.push_back(status); };
    try {
        await(fetchPaged(*account, paged));
        ADD_FAILURE() << "a 401 page succeeded";
    } catch (const WebApiError& error) {
        // The server's own error text stands alone, without "HTTP 401" in front, and the status
        // travels separately in the exception.
        EXPECT_EQ(error.text(), "Invalid token");
        EXPECT_EQ(error.statusCode(), 401);
    }
    EXPECT_EQ(statuses, std::vector<int>{401});
}

} // namespace
