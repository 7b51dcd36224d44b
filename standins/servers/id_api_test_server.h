// The ID/API server's web API as a local test server: 127.0.0.1, a port chosen at start.
#pragma once

#include "id_api_address_books.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QTcpServer;
class QTcpSocket;

// Diagnostic routes (no token needed):
//   /api/echo    any method; answers 200 with a JSON object of what it received: "method",
//                "authorization", "content_type", "body" (header "X-Echo: yes").
//   /api/held    answers only when release() is called (or GET /test/release), with the body
//                "answer <n>", n counting the held requests from 1.
//   /api/bad-utf8  answers bytes that are not valid UTF-8.
//   /api/status/<code>  answers that status with an empty body.
// Audit routes (no token needed):
//   /api/audit/conn/active  GET: the next scripted answer (status, body), else 200 "null"; records
//                the query and the "Authorization" header.
//   /api/audit   PUT: records the body and answers 200, or holds like /api/held while `holdAuditNotes`.
// Account routes, over the fixture's state; each wants "Authorization: Bearer <live token>", else
// 401 {"error": ...}:
//   POST /api/currentUser                 the token's user record
//   POST /api/logout                      revokes the token; 200, empty body
//   GET  /api/device-group/accessible     paged {"total", "data"} ("current" from 1, "pageSize")
//   GET  /api/users                       paged; "status" keeps the users of that status
//   GET  /api/peers                       paged; "status" keeps the peers of that status (default 1)
// Test control, also over HTTP (never in the request log):
//   POST /test/fixture (the fixture), /test/token/issue {"token","user"}, /test/token/revoke
//   {"token"}, /test/script {"path","status","body","delay_ms","no_answer","once"},
//   /test/script/clear, /test/log/clear, /test/reset; GET /test/log, /test/release.
// The fixture: {"users": [{"name", "display_name", "avatar", "email", "note", "status"}],
//               "tokens": {"<token>": "<user name>"}, "device_groups": [{"name"}],
//               "peers": [{"id", "user_name", "device_group_name", "note", "status", "info": {...}}]}.
// Lives on the thread that created it and serves from its event loop.
class IdApiTestServer : public QObject {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    // A path's answer in place of its route; `noAnswer` keeps the request waiting until reset.
    struct Script {
        int status = 200;
        QByteArray body;
        int delayMs = 0;
        bool noAnswer = false;
        bool once = false;
        QByteArray contentType = "application/json";
    };

    struct LoggedRequest {
        QString method;
        QString path;
        QList<QPair<QString, QString>> query;         // in order, decoded
        QList<QPair<QByteArray, QByteArray>> headers; // in order, as sent
        QByteArray body;

        // The first header of that name (case-insensitive), or none.
        std::optional<QByteArray> header(const QByteArray& name) const;
        std::optional<QString> queryValue(const QString& name) const;
    };

    explicit IdApiTestServer(QObject* parent = nullptr);
    ~IdApiTestServer() override;

    // Listens on 127.0.0.1 at a free port; 0 when listening failed.
    quint16 start();
    QString baseUrl() const;

    // Held requests that arrived and were not answered yet.
    int heldCount() const { return static_cast<int>(m_held.size()); }
    // Requests seen on /api/held in total.
    int heldSeen() const { return m_heldSeen; }
    // Answers the oldest held request.
    void release();

    // Replaces the accounts' state; throws std::invalid_argument on a malformed fixture.
    void setFixture(const Json& fixture);
    // The accounts' state in the fixture's form (tokens as they stand now).
    Json fixture() const;
    void issueToken(const QString& token, const QString& userName);
    void revokeToken(const QString& token);
    bool tokenLive(const QString& token) const { return m_tokens.contains(token); }

    // A "once" answer is queued behind the path's other once answers, used before a standing one.
    void script(const QString& path, Script answer);
    void clearScripts() {
        m_scripts.clear();
        m_onceScripts.clear();
    }

    const std::vector<LoggedRequest>& requestLog() const { return m_log; }
    std::vector<LoggedRequest> requestsTo(const QString& path) const;
    void clearRequestLog() { m_log.clear(); }

    // Fixture, tokens, scripts and log emptied; waiting requests dropped.
    void reset();

    struct AuditRequest {
        QString query;
        QString authorization;
    };
    std::deque<std::pair<int, QByteArray>> auditAnswers;
    std::vector<AuditRequest> auditRequests;
    std::vector<QByteArray> auditNotes;
    bool holdAuditNotes = false;

signals:
    void heldArrived();
    void requestLogged();
    void tokensChanged(); // issued, revoked, logged out, or a new fixture

private:
    struct Request;
    struct Connection;
    struct Answer {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        QList<QPair<QByteArray, QByteArray>> headers;
    };

    void onNewConnection();
    void onReadable(QTcpSocket* socket);
    void serveNext(QTcpSocket* socket);
    void handle(QTcpSocket* socket, const Request& request);
    void answer(QTcpSocket* socket, const Answer& answer);
    std::optional<Answer> control(QTcpSocket* socket, const Request& request);
    Answer account(const Request& request);
    std::optional<Json> userOf(const Request& request) const;
    static Answer page(const std::vector<Json>& records, const Request& request);

    std::unique_ptr<QTcpServer> m_server;
    quint16 m_port = 0;
    std::map<QTcpSocket*, std::unique_ptr<Connection>> m_connections;

    int m_heldSeen = 0;
    struct Held {
        int number;
        QTcpSocket* socket; // removed from here when it goes
    };
    std::vector<Held> m_held;

    std::vector<Json> m_users;
    std::vector<Json> m_groups;
    std::vector<Json> m_peers;
    IdApiAddressBooks m_addressBooks;
    std::map<QString, QString> m_tokens; // token to user name
    std::map<QString, Script> m_scripts;
    std::map<QString, std::vector<Script>> m_onceScripts;
    std::vector<LoggedRequest> m_log;
};
