// The ID/API server's web API as a local test server: 127.0.0.1, a port chosen at start.
#pragma once

#include <QHttpServer>
#include <QHttpServerResponder>
#include <QObject>
#include <QString>

#include <deque>
#include <memory>
#include <utility>
#include <vector>

// Routes:
//   /api/echo    any method; answers 200 with a JSON object of what it received: "method",
//                "authorization", "content_type", "body" (header "X-Echo: yes").
//   /api/held    answers only when release() is called (or GET /test/release), with the body
//                "answer <n>", n counting the held requests from 1.
//   /api/bad-utf8  answers bytes that are not valid UTF-8.
//   /api/status/<code>  answers that status with an empty body.
//   /api/audit/conn/active  GET: the next scripted answer (status, body), else 200 "null"; records
//                the query and the "Authorization" header.
//   /api/audit   PUT: records the body and answers 200, or holds like /api/held while `holdAuditNotes`.
// Lives on the thread that created it and serves from its event loop.
class IdApiTestServer : public QObject {
    Q_OBJECT
public:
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

private:
    QHttpServer m_server;
    quint16 m_port = 0;
    int m_heldSeen = 0;
    struct Held {
        int number;
        std::unique_ptr<QHttpServerResponder> responder;
    };
    std::deque<Held> m_held;
};
