#include "id_api_test_server.h"

#include <nlohmann/json.hpp>

#include <QHostAddress>
#include <QHttpServerRequest>

namespace {

using Json = nlohmann::ordered_json;

QString methodName(QHttpServerRequest::Method method) {
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return QStringLiteral("GET");
    case QHttpServerRequest::Method::Post:
        return QStringLiteral("POST");
    case QHttpServerRequest::Method::Put:
        return QStringLiteral("PUT");
    case QHttpServerRequest::Method::Delete:
        return QStringLiteral("DELETE");
    default:
        return QStringLiteral("OTHER");
    }
}

} // namespace

IdApiTestServer::IdApiTestServer(QObject* parent) : QObject(parent) {
    m_server.route("/api/echo", [](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        const Json echo{{"method", methodName(request.method()).toStdString()},
                        {"authorization", request.value("Authorization").toStdString()},
                        {"content_type", request.value("Content-Type").toStdString()},
                        {"body", request.body().toStdString()}};
        responder.write(QByteArray::fromStdString(echo.dump()),
                        {{"Content-Type", "application/json"}, {"X-Echo", "yes"}});
    });
    m_server.route("/api/held", [this](const QHttpServerRequest&, QHttpServerResponder&& responder) {
        m_held.push_back(Held{++m_heldSeen, std::make_unique<QHttpServerResponder>(std::move(responder))});
        emit heldArrived();
    });
    m_server.route("/api/audit/conn/active",
                   [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                       auditRequests.push_back({request.url().query(QUrl::FullyEncoded),
                                                QString::fromUtf8(request.value("Authorization"))});
                       std::pair<int, QByteArray> answer{200, "null"};
                       if (!auditAnswers.empty()) {
                           answer = auditAnswers.front();
                           auditAnswers.pop_front();
                       }
                       responder.write(answer.second, "application/json",
                                       static_cast<QHttpServerResponder::StatusCode>(answer.first));
                   });
    m_server.route("/api/audit", [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        auditNotes.push_back(request.body());
        if (holdAuditNotes) {
            m_held.push_back(
                Held{++m_heldSeen, std::make_unique<QHttpServerResponder>(std::move(responder))});
            emit heldArrived();
            return;
        }
        responder.write(QByteArray("\"ok\""), "application/json");
    });
    m_server.route("/test/release", [this](const QHttpServerRequest&, QHttpServerResponder&& responder) {
        release();
        responder.write(QHttpServerResponder::StatusCode::Ok);
    });
    m_server.route("/api/bad-utf8", [](const QHttpServerRequest&, QHttpServerResponder&& responder) {
        responder.write(QByteArray("ok \xff\xfe end", 9), "text/plain");
    });
    m_server.route(
        "/api/status/<arg>", [](int code, const QHttpServerRequest&, QHttpServerResponder&& responder) {
            responder.write(QByteArray(), "text/plain", static_cast<QHttpServerResponder::StatusCode>(code));
        });
}

IdApiTestServer::~IdApiTestServer() = default;

quint16 IdApiTestServer::start() {
    m_port = m_server.listen(QHostAddress::LocalHost, 0);
    return m_port;
}

QString IdApiTestServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

void IdApiTestServer::release() {
    if (m_held.empty())
        return;
    Held held = std::move(m_held.front());
    m_held.pop_front();
    held.responder->write(QStringLiteral("answer %1").arg(held.number).toUtf8(), "text/plain");
}
