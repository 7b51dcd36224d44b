// Web requests to the ID/API server and the audit server: through the core by default, with a
// plain HTTP client only when the core-HTTP option is off and no proxy is set.
#pragma once

#include "utils/core_http_queue.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

class OptionHelpers;
class PlatformFFI;
class QNetworkAccessManager;
class QObject;

enum class HttpMethod { get, post, put, delete_ };

// Header name to value, in order.
using HttpHeaders = std::vector<std::pair<QString, QString>>;

struct HttpResponse {
    int statusCode = 0;
    HttpHeaders headers;
    QString body;
    QByteArray bodyBytes;

    // The first header of that name (case-insensitive), or none.
    std::optional<QString> header(const QString& name) const;
};

// A request that failed without an HTTP answer: "The HTTP request failed", "Failed to parse
// response." with the answer, or the plain client's error text.
struct HttpServiceError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// "get", "post", "put", "delete".
QString httpMethodName(HttpMethod method);
// Reads the core's answer JSON; throws HttpServiceError "Failed to parse response.\n<answer>".
HttpResponse parseCoreHttpAnswer(const QString& answer);
// The body bytes as UTF-8 text, malformed sequences replaced.
QString decode_http_response(const HttpResponse& response);

// One per window instance; UI thread only. Failing core calls propagate as CoreCallError.
class HttpService {
public:
    static constexpr std::chrono::milliseconds kPollInterval{100};
    // The core is expected to finish every request; a request it never finishes fails after this.
    static constexpr std::chrono::milliseconds kPollBound{60000};
    static constexpr int kMaxPolls = static_cast<int>(kPollBound / kPollInterval);
    static_assert(kMaxPolls * kPollInterval == kPollBound);

    HttpService(PlatformFFI& ffi, const OptionHelpers& helpers, QNetworkAccessManager& network,
                CoreHttpQueue& coreQueue = CoreHttpQueue::processWide(), int maxPolls = kMaxPolls);
    // A request still waiting ends with TaskCancelled on a later turn.
    ~HttpService();

    // Headers absent: "Content-Type: application/json"; given headers are sent as they are. With a
    // `bound`, a request without an answer by then fails (on either road).
    QCoro::Task<HttpResponse> sendRequest(QString url, HttpMethod method,
                                          std::optional<HttpHeaders> headers = {},
                                          std::optional<QString> body = {},
                                          std::optional<std::chrono::milliseconds> bound = {});

    QCoro::Task<HttpResponse> get(QString url, std::optional<HttpHeaders> headers = {});
    QCoro::Task<HttpResponse> post(QString url, std::optional<QString> body = {},
                                   std::optional<HttpHeaders> headers = {},
                                   std::optional<std::chrono::milliseconds> bound = {});
    QCoro::Task<HttpResponse> put(QString url, QString body, HttpHeaders headers);
    QCoro::Task<HttpResponse> deleteRequest(QString url, QString body, HttpHeaders headers);

    // "Authorization: Bearer <local option access_token>".
    HttpHeaders getHttpHeaders() const;

private:
    QCoro::Task<bool> useCore() const;
    QCoro::Task<HttpResponse> sendThroughCore(QString url, HttpMethod method, HttpHeaders headers,
                                              std::optional<QString> body, int maxPolls);
    QCoro::Task<HttpResponse> sendPlain(QString url, HttpMethod method, HttpHeaders headers,
                                        std::optional<QString> body, std::chrono::milliseconds timeout);

    PlatformFFI& m_ffi;               // not owned
    const OptionHelpers& m_helpers;   // not owned
    QNetworkAccessManager& m_network; // not owned
    CoreHttpQueue& m_coreQueue;       // not owned; shared by every instance of the process
    int m_maxPolls;
    // Its end ends every wait of this service's requests.
    std::unique_ptr<QObject> m_alive;
};
