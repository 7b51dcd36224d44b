/*
 * Sends HTTP requests by one of two routes and returns both kinds of answer as the same
 * HttpResponse. The public verbs all go through sendRequest, which asks useCore for the route:
 * sendThroughCore starts the request in the core and polls for its answer by URL, while sendPlain
 * uses Qt's network manager. Since the service or the window may go during a wait, the coroutines
 * check their lifetime guards after resuming, before they touch members again. Requests that fail
 * or answers that can't be read end in HttpServiceError.
 */
#include "utils/http_service.h"

#include "common/lifetime_guard.h"
#include "common/option_keys.h"
#include "common/owned_wait.h"
#include "common/secret_masking.h"
#include "core/platform_ffi.h"
#include "generated_bridge/tavrix_impl.h"
#include "utils/core_http_queue.h"
#include "utils/option_helpers.h"

#include <nlohmann/json.hpp>

#include <QDebug>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include <zlib.h>

namespace {

using Json = nlohmann::ordered_json;

// Shared by a missing status and by running out of polls, so the message does not tell the two
// apart.
constexpr auto kRequestFailed = "The HTTP request failed";
// Applies to the plain route when the caller gives no bound; the core route falls back to
// m_maxPolls instead.
constexpr std::chrono::milliseconds kPlainTransferTimeout{30000};

QString jsonText(const Json& value)
{
    return QString::fromStdString(value.get<std::string>());
}

// Throws on any departure from the expected shape; at() does so for a missing key.
// parseCoreHttpAnswer turns these exceptions into HttpServiceError, so call this through it.
HttpResponse readCoreAnswer(const QString& answer)
{
    const QByteArray utf8 = answer.toUtf8();
    const Json parsed = Json::parse(utf8.constBegin(), utf8.constEnd());
    if (!parsed.is_object())
        throw std::runtime_error("the answer is not a JSON object");
    const Json& body = parsed.at("body");
    const Json& headers = parsed.at("headers");
    const Json& status = parsed.at("status_code");
    if (!body.is_string())
        throw std::runtime_error("\"body\" is not a text");
    if (!headers.is_object())
        throw std::runtime_error("\"headers\" is not an object");
    if (!status.is_number_integer())
        throw std::runtime_error("\"status_code\" is not an integer");
    HttpResponse response;
    for (const auto& [name, value] : headers.items()) {
        if (!value.is_string())
            throw std::runtime_error("header \"" + name + "\" is not a text");
        response.headers.emplace_back(QString::fromStdString(name), jsonText(value));
    }
    response.statusCode = status.get<int>();
    response.body = jsonText(body);
    // The core hands over text only, so the bytes are that text encoded again as UTF-8.
    response.bodyBytes = response.body.toUtf8();
    return response;
}

// A whole gzip body inflated; none when it is not one.
std::optional<QByteArray> gunzip(const QByteArray& body)
{
    z_stream stream{};
    // Adding 16 to the window bits makes zlib accept the gzip format only, so raw deflate or zlib
    // data fails here.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.constData()));
    stream.avail_in = static_cast<uInt>(body.size());
    QByteArray out;
    char chunk[16384];
    int result = Z_OK;
    // Each pass fills at most one chunk: 40000 inflated bytes come out as 16384, 16384 and 7232.
    // Truncated input stops making progress and yields Z_BUF_ERROR, which ends the loop too, so it
    // can't spin.
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        result = inflate(&stream, Z_NO_FLUSH);
        // avail_out is the unused rest of the chunk; the difference is what this pass wrote.
        out.append(chunk, static_cast<qsizetype>(sizeof chunk - stream.avail_out));
    }
    inflateEnd(&stream);
    // Only Z_STREAM_END proves that the stream was complete and its checksum matched; partial
    // output is discarded.
    if (result != Z_STREAM_END)
        return std::nullopt;
    return out;
}

bool asksForGzip(const HttpHeaders& headers)
{
    // A substring test, so a list such as "gzip, deflate" counts as well.
    return std::any_of(headers.begin(), headers.end(), [](const auto& header) {
        return header.first.compare(QLatin1String("Accept-Encoding"), Qt::CaseInsensitive) == 0 &&
               header.second.contains(QLatin1String("gzip"), Qt::CaseInsensitive);
    });
}

QByteArray verbOf(HttpMethod method)
{
    // The core is given the lower-case name, while the network manager sends the verb as it
    // stands, hence "DELETE" here.
    return httpMethodName(method).toUpper().toLatin1();
}

} // namespace

std::optional<QString> HttpResponse::header(const QString& name) const
{
    // Names match without regard to case, and the first match wins when a header is repeated.
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

QString httpMethodName(HttpMethod method)
{
    switch (method) {
    case HttpMethod::get:
        return QStringLiteral("get");
    case HttpMethod::post:
        return QStringLiteral("post");
    case HttpMethod::put:
        return QStringLiteral("put");
    case HttpMethod::delete_:
        return QStringLiteral("delete");
    }
    // Reached only by a value outside the enumerators.
    return QStringLiteral("get");
}

HttpResponse parseCoreHttpAnswer(const QString& answer)
{
    try {
        return readCoreAnswer(answer);
    } catch (const std::exception& error) {
        // The answer may carry tokens of the account; it is masked wherever it is shown.
        const QString shown = maskSecrets(answer);
        qWarning().noquote() << "Failed to parse response\n" + shown + "\nError:\n" +
                                    QString::fromUtf8(error.what());
        // Callers see one exception type whether the JSON was malformed, a field was missing or a
        // type was wrong.
        throw HttpServiceError(("Failed to parse response.\n" + shown).toStdString());
    }
}

QString decode_http_response(const HttpResponse& response)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(response.bodyBytes);
    // The decoder replaces malformed sequences; only a decoder that could not run falls back.
    if (!decoder.isValid()) {
        qWarning().noquote() << "Failed to decode response as UTF-8: decoder unavailable";
        return response.body;
    }
    return text;
}

// m_alive is a bare QObject that is destroyed with the service. Guards and waits are tied to it,
// which lets a suspended request notice that `this` has gone.
HttpService::HttpService(PlatformFFI& ffi, const OptionHelpers& helpers, QNetworkAccessManager& network,
                         CoreHttpQueue& coreQueue, int maxPolls)
    : m_ffi(ffi), m_helpers(helpers), m_network(network), m_coreQueue(coreQueue), m_maxPolls(maxPolls),
      m_alive(std::make_unique<QObject>())
{
}

HttpService::~HttpService() = default;

HttpHeaders HttpService::getHttpHeaders() const
{
    // Read on each call, so a changed token is used from the next request on.
    const QString token = m_ffi.ffiBind().mainGetLocalOption(QLatin1String(OptionKey::kAccessToken));
    return {{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token}};
}

// Arguments are taken by value here and in the other verbs, because the coroutine may outlive the
// caller's variables.
QCoro::Task<HttpResponse> HttpService::get(QString url, std::optional<HttpHeaders> headers)
{
    co_return co_await sendRequest(std::move(url), HttpMethod::get, std::move(headers));
}

// `bound` limits the wait on either route: as a number of polls through the core, as a transfer
// timeout otherwise.
QCoro::Task<HttpResponse> HttpService::post(QString url, std::optional<QString> body,
                                            std::optional<HttpHeaders> headers,
                                            std::optional<std::chrono::milliseconds> bound)
{
    co_return co_await sendRequest(std::move(url), HttpMethod::post, std::move(headers), std::move(body),
                                   bound);
}

QCoro::Task<HttpResponse> HttpService::put(QString url, QString body, HttpHeaders headers)
{
    co_return co_await sendRequest(std::move(url), HttpMethod::put, std::move(headers), std::move(body));
}

QCoro::Task<HttpResponse> HttpService::deleteRequest(QString url, QString body, HttpHeaders headers)
{
    co_return co_await sendRequest(std::move(url), HttpMethod::delete_, std::move(headers), std::move(body));
}

QCoro::Task<HttpResponse> HttpService::sendRequest(QString url, HttpMethod method,
                                                   std::optional<HttpHeaders> headers,
                                                   std::optional<QString> body,
                                                   std::optional<std::chrono::milliseconds> bound)
{
    // The default applies only when no header list was given; an empty list is sent as it is,
    // without a Content-Type.
    HttpHeaders sent =
        headers.value_or(HttpHeaders{{QStringLiteral("Content-Type"), QStringLiteral("application/json")}});
    LifetimeGuard service(m_alive.get());
    const bool throughCore = co_await useCore();
    service.check(); // this service may have gone while the core answered
    if (throughCore) {
        // Turns the bound into a number of sleeps, rounded down. With an interval of 100 ms, 2500
        // ms would give 25 polls, and 50 ms would give 0, raised to 1. The caller's bound can
        // shorten the wait but not exceed m_maxPolls.
        const int polls = bound ? std::max(1, static_cast<int>(*bound / kPollInterval)) : m_maxPolls;
        co_return co_await sendThroughCore(std::move(url), method, std::move(sent), std::move(body),
                                           std::min(polls, m_maxPolls));
    }
    co_return co_await sendPlain(std::move(url), method, std::move(sent), std::move(body),
                                 bound.value_or(kPlainTransferTimeout));
}

QCoro::Task<bool> HttpService::useCore() const
{
    // When the option is on, the core isn't asked for its proxy status at all.
    if (m_helpers.mainGetLocalBoolOptionSync(QLatin1String(OptionKey::kEnableHttpThroughCore)))
        co_return true;
    co_return co_await m_ffi.ffiBind().mainGetProxyStatus();
}

// The turn lives in the coroutine frame, so it is held through all the polling and released on
// return and on a throw alike, letting the next request for this URL start.
QCoro::Task<HttpResponse> HttpService::sendThroughCore(QString url, HttpMethod method, HttpHeaders headers,
                                                       std::optional<QString> body, int maxPolls)
{
    // The queue and the poll's sleep wait on no core reply: the window or this service may be gone
    // after them.
    LifetimeGuard window(m_ffi.context());
    LifetimeGuard service(m_alive.get());
    // The core names a request by its URL alone: one request per URL at a time.
    const CoreHttpQueue::Turn turn = co_await m_coreQueue.acquire(url);
    window.check();
    service.check();

    Json headerObject = Json::object();
    // Keyed by name: if a header is listed twice, the later value replaces the earlier one.
    for (const auto& [name, value] : headers)
        headerObject[name.toStdString()] = value.toStdString();
    TavrixImpl& core = m_ffi.ffiBind();
    QObject* const windowContext = m_ffi.context();
    QObject* const alive = m_alive.get();
    // This only starts the request; its answer is collected below under the same URL.
    co_await core.mainHttpRequest(url, httpMethodName(method), body,
                                  QString::fromStdString(headerObject.dump()));
    service.check(); // a core reply comes also after this service went

    // The status is read before the limit is tested, so maxPolls counts the sleeps: with 2, there
    // are three reads and two sleeps before the request is given up.
    for (int poll = 0;; ++poll) {
        const std::optional<QString> answer = co_await core.mainGetHttpStatus(url);
        service.check();
        if (!answer)
            throw HttpServiceError(kRequestFailed);
        // A single space means that the request is still running; other text is taken as the final
        // answer.
        if (*answer != QLatin1String(" "))
            co_return parseCoreHttpAnswer(*answer);
        if (poll >= maxPolls)
            throw HttpServiceError(kRequestFailed);
        QTimer nextPoll;
        nextPoll.setSingleShot(true);
        nextPoll.start(kPollInterval);
        // Tied to the service and the window as well as to the timer, since either may go during
        // the sleep; the checks after it then stop the loop before members are used.
        OwnedWait slept(&nextPoll, &QTimer::timeout, {alive, windowContext});
        co_await std::move(slept);
        window.check();
        service.check();
    }
}

QCoro::Task<HttpResponse> HttpService::sendPlain(QString url, HttpMethod method, HttpHeaders headers,
                                                 std::optional<QString> body,
                                                 std::chrono::milliseconds timeout)
{
    QNetworkRequest request{QUrl(url)};
    // Qt measures this from the last progress, so a slow transfer that keeps moving is not cut
    // off.
    request.setTransferTimeout(static_cast<int>(timeout.count()));
    for (const auto& [name, value] : headers)
        request.setRawHeader(name.toUtf8(), value.toUtf8());
    // A missing body is sent as an empty payload; for get it isn't used at all.
    const QByteArray payload = body.value_or(QString()).toUtf8();

    // Held weakly, because the manager owns the reply and may delete it during the wait.
    const QPointer<QNetworkReply> reply = method == HttpMethod::get
                                              ? m_network.get(request)
                                              : m_network.sendCustomRequest(request, verbOf(method), payload);
    // The network manager deletes its replies with itself: the wait ends then too.
    const auto release = qScopeGuard([reply] {
        // Runs on every exit, throws included; deleteLater leaves the reply usable until control
        // returns to the event loop.
        if (reply)
            reply->deleteLater();
    });
    LifetimeGuard service(m_alive.get());
    // A reply that has already finished won't emit the signal again, so waiting for it would never
    // end.
    if (!reply->isFinished()) {
        OwnedWait finished(reply.data(), &QNetworkReply::finished, {m_alive.get()});
        co_await std::move(finished);
    }
    // The service is checked first, then the reply, which may have gone along with its manager.
    service.check();
    if (!reply)
        throw TaskCancelled{};

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status code means that no HTTP answer arrived, as when the host can't be reached. A 404
    // has one and is returned as an ordinary response, so callers must look at statusCode.
    if (!status.isValid())
        throw HttpServiceError(reply->errorString().toStdString());
    HttpResponse response;
    response.statusCode = status.toInt();
    for (const auto& [name, value] : reply->rawHeaderPairs())
        response.headers.emplace_back(QString::fromUtf8(name), QString::fromUtf8(value));
    response.bodyBytes = reply->readAll();
    // Qt inflates only what it asked for itself: a caller's own "Accept-Encoding" gets the raw body.
    if (asksForGzip(headers) &&
        response.header(QStringLiteral("Content-Encoding")).value_or(QString()).toLower() ==
            QLatin1String("gzip")) {
        std::optional<QByteArray> inflated = gunzip(response.bodyBytes);
        // The caller gets an error rather than compressed bytes passed off as the content.
        if (!inflated)
            throw HttpServiceError("The gzip body of the response is malformed");
        response.bodyBytes = std::move(*inflated);
    }
    // Decoded after inflating, so that body and bodyBytes describe the same content.
    response.body = QString::fromUtf8(response.bodyBytes);
    co_return response;
}
