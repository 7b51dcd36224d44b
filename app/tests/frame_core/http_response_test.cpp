/*
 * Covers turning the core's JSON answer text into an HttpResponse, and decoding a response body to
 * text. parseCoreHttpAnswer either gives a complete response or throws HttpServiceError after
 * logging the answer with its secrets masked. decode_http_response replaces bytes that are not
 * UTF-8 and does not fail.
 */
#include "utils/http_service.h"

#include "log_capture.h"

#include <gtest/gtest.h>

namespace {

TEST(CoreHttpAnswer, ReadsStatusHeadersInOrderAndBody)
{
    // The header names are deliberately not in alphabetical order, so a sorting container would
    // show up in the checks by index.
    const HttpResponse response = parseCoreHttpAnswer(
        R"({"status_code":201,"headers":{"x-b":"2","content-type":"application/json","x-a":"1"},"body":"{\"ok\":true}"})");
    EXPECT_EQ(response.statusCode, 201);
    ASSERT_EQ(response.headers.size(), 3u);
    EXPECT_EQ(response.headers[0].first, "x-b");
    EXPECT_EQ(response.headers[2].first, "x-a");
    // Header names are looked up without regard to case: the answer has "content-type".
    EXPECT_EQ(response.header("Content-Type"), "application/json");
    EXPECT_EQ(response.body, R"({"ok":true})");
    EXPECT_EQ(decode_http_response(response), R"({"ok":true})");

    EXPECT_TRUE(parseCoreHttpAnswer(R"({"status_code":204,"headers":{},"body":""})").headers.empty());
}

TEST(CoreHttpAnswer, AnAnswerOfTheWrongShapeFailsWithTheAnswer)
{
    // Beyond the first two rows, each answer breaks a single thing: a status that is absent, a
    // string or a fraction, a header value that is a number, headers as a list, or a body that is
    // a number. None of them is converted silently.
    const char* rows[] = {
        "not json",
        R"([1])",
        R"({"headers":{},"body":""})",
        R"({"status_code":"200","headers":{},"body":""})",
        R"({"status_code":200.5,"headers":{},"body":""})",
        R"({"status_code":200,"headers":{"a":1},"body":""})",
        R"({"status_code":200,"headers":[],"body":""})",
        R"({"status_code":200,"headers":{},"body":3})",
    };
    for (const char* answer : rows) {
        SCOPED_TRACE(answer);
        LogCapture capture;
        try {
            parseCoreHttpAnswer(answer);
            ADD_FAILURE() << "no failure";
        } catch (const HttpServiceError& error) {
            EXPECT_EQ(QString::fromUtf8(error.what()),
                      QStringLiteral("Failed to parse response.\n") + answer);
        }
        EXPECT_TRUE(capture.contains(QStringLiteral("Failed to parse response\n") + answer + "\nError:\n"));
    }
}

TEST(CoreHttpAnswer, SecretsInAFailedAnswerAreMasked)
{
    LogCapture capture;
    // The object has no status_code, so it takes the failing path, which logs the answer.
    EXPECT_THROW(parseCoreHttpAnswer(R"({"access_token":"t0k3n"})"), HttpServiceError);
    EXPECT_FALSE(capture.lines().join('\n').contains("t0k3n"));
}

TEST(CoreHttpAnswer, InvalidUtf8IsReplacedNotRefused)
{
    HttpResponse response;
    // The length 9 counts 3 bytes of "ok ", the 2 bad bytes and 4 of " end". Each bad byte becomes
    // one U+FFFD.
    response.bodyBytes = QByteArray("ok \xff\xfe end", 9);
    EXPECT_EQ(decode_http_response(response), QStringLiteral("ok \uFFFD\uFFFD end"));
}

} // namespace
