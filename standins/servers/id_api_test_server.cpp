/*
 * Runs a small HTTP server on the loopback address inside Qt's event loop. Received bytes collect
 * in a per-connection buffer; serveNext() takes one whole request off it and handle() picks the
 * answer: control paths first, then scripted answers, then the built-in endpoints and the account
 * data. A connection works on one request at a time: its busy flag is set before handle() and
 * cleared by answer(), which then schedules the next request. Held and unanswered requests keep
 * their connection busy until they are released or the connection goes.
 */
#include "id_api_test_server.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <stdexcept>

#include <zlib.h>

namespace {

// A whole body in gzip form.
QByteArray gzipped(const QByteArray& body) {
    z_stream stream{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer in place of its own
    // format.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // deflateBound gives the largest size the result can have, so a single deflate call with
    // Z_FINISH can complete.
    QByteArray out(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(body.size()))), '\0');
    // zlib's input pointer is not const by default, but deflate only reads through it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.constData()));
    stream.avail_in = static_cast<uInt>(body.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(static_cast<qsizetype>(stream.total_out));
    deflateEnd(&stream);
    // Checked after deflateEnd, so the stream's memory is freed before the throw.
    if (result != Z_STREAM_END)
        throw std::runtime_error("deflate failed");
    return out;
}

using Json = nlohmann::ordered_json;

// Numbers outside the list, which scripts and "/api/status/" can ask for, get a neutral word so
// that the status line stays complete.
QByteArray reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    default:
        return "Status";
    }
}

QByteArray errorBody(const char* text) {
    return QByteArray::fromStdString(Json{{"error", text}}.dump());
}

// A missing key means no records, while a wrong type throws and so makes setFixture() refuse the
// whole fixture.
std::vector<Json> records(const Json& fixture, const char* key) {
    std::vector<Json> out;
    const auto it = fixture.find(key);
    if (it == fixture.end())
        return out;
    if (!it->is_array())
        throw std::invalid_argument(std::string("fixture \"") + key + "\" is not a list");
    for (const Json& item : *it) {
        if (!item.is_object())
            throw std::invalid_argument(std::string("an item of \"") + key + "\" is not an object");
        out.push_back(item);
    }
    return out;
}

// The fallback also covers a status that is not an integer.
int statusOf(const Json& record, int fallback) {
    const auto it = record.find("status");
    return it != record.end() && it->is_number_integer() ? it->get<int>() : fallback;
}

std::string textOf(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

} // namespace

struct IdApiTestServer::Request {
    QByteArray method;
    QString path;
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The first header of that name wins, in any letter case. A missing header reads as empty,
    // which is enough for the server's own checks.
    QByteArray header(const QByteArray& name) const {
        for (const auto& [key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return {};
    }
};

struct IdApiTestServer::Connection {
    // May hold part of a request, or further requests sent before the present one was answered.
    QByteArray buffer;
    bool busy = false; // a request of this connection waits for its answer
    bool gzip = false; // that request accepts a gzip body
};

// Unlike the header lookup of Request, this tells a missing header from an empty one.
std::optional<QByteArray> IdApiTestServer::LoggedRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

// Names are compared exactly, and the first of several equal names wins.
std::optional<QString> IdApiTestServer::LoggedRequest::queryValue(const QString& name) const {
    for (const auto& [key, value] : query) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

IdApiTestServer::IdApiTestServer(QObject* parent)
    : QObject(parent), m_server(std::make_unique<QTcpServer>()) {
    connect(m_server.get(), &QTcpServer::newConnection, this, &IdApiTestServer::onNewConnection);
}

IdApiTestServer::~IdApiTestServer() {
    for (auto& [socket, connection] : m_connections) {
        // The signals are cut first, or a socket closing during teardown would run a handler on a
        // server that is being destroyed.
        socket->disconnect(this);
        socket->deleteLater();
    }
}

// Port 0 lets the system choose a free port, so several servers can run side by side. A return of
// 0 means that listening failed.
quint16 IdApiTestServer::start() {
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        return 0;
    m_port = m_server->serverPort();
    return m_port;
}

// Call start() first, as it sets the port.
QString IdApiTestServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

void IdApiTestServer::onNewConnection() {
    // One signal can stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        m_connections[socket] = std::make_unique<Connection>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // The socket's held requests go first, so release() does not pick one whose connection
            // is gone.
            std::erase_if(m_held, [socket](const Held& held) { return held.socket == socket; });
            m_connections.erase(socket);
            // The socket is still emitting this signal, so it may only be deleted later.
            socket->deleteLater();
        });
    }
}

void IdApiTestServer::onReadable(QTcpSocket* socket) {
    const auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    it->second->buffer += socket->readAll();
    serveNext(socket);
}

// Takes the next whole request off the connection's buffer while none waits for its answer.
void IdApiTestServer::serveNext(QTcpSocket* socket) {
    // While a request is in work, later bytes simply stay in the buffer; answer() leads back here.
    const auto it = m_connections.find(socket);
    if (it == m_connections.end() || it->second->busy)
        return;
    QByteArray& buffer = it->second->buffer;
    // An unfinished head is left alone until more data arrives.
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    // Trimming removes the carriage return that splitting at the line feed leaves behind. value()
    // gives an empty item where a part is missing, so a short request line is not an out-of-range
    // access.
    const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
    Request request;
    request.method = start.value(0);
    const QUrl target(QString::fromLatin1(start.value(1)));
    request.path = target.path();
    request.query = QUrlQuery(target);
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            length = value.toLongLong();
    }
    // The 4 is the blank line's two line ends. With the head ending at 100 and a length of 20, the
    // buffer needs 124 bytes. Until then nothing is removed, and the head is parsed again on the
    // next arrival.
    if (buffer.size() < end + 4 + length)
        return;
    request.body = buffer.mid(end + 4, length);
    // Only this request goes; bytes of a following one move to the front.
    buffer.remove(0, end + 4 + length);
    // Set before handle(), which may answer at once and clear it again.
    it->second->busy = true;
    // Control answers are not compressed, whatever the client accepts.
    it->second->gzip = !request.path.startsWith(QLatin1String("/test/")) &&
                       request.header("Accept-Encoding").toLower().contains("gzip");
    handle(socket, request);
}

void IdApiTestServer::answer(QTcpSocket* socket, const Answer& answer) {
    // A delayed answer can come after its connection has gone, and is then dropped.
    const auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reason(answer.status) + "\r\n";
    if (!answer.contentType.isEmpty())
        head += "Content-Type: " + answer.contentType + "\r\n";
    for (const auto& [name, value] : answer.headers)
        head += name + ": " + value + "\r\n";
    QByteArray body = answer.body;
    // An empty body stays empty: compressing it would produce a gzip header and trailer.
    if (it->second->gzip && !body.isEmpty()) {
        body = gzipped(body);
        head += "Content-Encoding: gzip\r\n";
    }
    // Counted after compression, since it must match the bytes that are sent.
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    socket->write(head + body);
    it->second->busy = false;
    // The next request starts from the event loop, so a row of buffered requests does not nest
    // calls and the present caller finishes first. With the socket as context, the timer is
    // dropped when the socket is destroyed.
    QTimer::singleShot(0, socket, [this, socket] { serveNext(socket); });
}

void IdApiTestServer::handle(QTcpSocket* socket, const Request& request) {
    // Control requests are neither logged nor matched against scripts, so steering the server
    // leaves no trace in what a test examines.
    if (request.path.startsWith(QLatin1String("/test/"))) {
        if (std::optional<Answer> reply = control(socket, request))
            answer(socket, *reply);
        return;
    }
    LoggedRequest logged{
        QString::fromLatin1(request.method), request.path, {}, request.headers, request.body};
    for (const auto& [key, value] : request.query.queryItems(QUrl::FullyDecoded))
        logged.query.append({key, value});
    // Logged before an answer is chosen, so held and unanswered requests show up as well.
    m_log.push_back(std::move(logged));
    // Scripts are looked up after this signal, so a directly connected slot can still set the
    // answer for this very request.
    emit requestLogged();

    std::optional<Script> scripted;
    // One-time scripts are used up in order before the standing one applies. With 500 and 502
    // queued and a standing 200, the answers are 500, 502, 200, 200.
    if (auto queued = m_onceScripts.find(request.path);
        queued != m_onceScripts.end() && !queued->second.empty()) {
        scripted = queued->second.front();
        queued->second.erase(queued->second.begin());
    } else if (const auto standing = m_scripts.find(request.path); standing != m_scripts.end()) {
        scripted = standing->second;
    }
    if (scripted) {
        const Script script = *scripted;
        // The connection stays busy, so requests that follow on it wait too, until it closes or
        // reset() aborts it.
        if (script.noAnswer)
            return;
        Answer reply{script.status, script.body, script.contentType, {}};
        if (script.delayMs <= 0) {
            answer(socket, reply);
        } else {
            // The reply is captured by value because it has to outlive this call.
            QTimer::singleShot(script.delayMs, socket, [this, socket, reply] { answer(socket, reply); });
        }
        return;
    }

    if (request.path == QLatin1String("/api/echo")) {
        const Json echo{{"method", request.method.toStdString()},
                        {"authorization", request.header("Authorization").toStdString()},
                        {"content_type", request.header("Content-Type").toStdString()},
                        {"body", request.body.toStdString()}};
        answer(socket,
               {200, QByteArray::fromStdString(echo.dump()), "application/json", {{"X-Echo", "yes"}}});
    } else if (request.path == QLatin1String("/api/held")) {
        // Left without an answer until release(). The number is a running count that shows in the
        // released body, and reset() does not set it back.
        m_held.push_back(Held{++m_heldSeen, socket});
        emit heldArrived();
    } else if (request.path == QLatin1String("/api/audit/conn/active")) {
        auditRequests.push_back(
            {request.query.query(QUrl::FullyEncoded), QString::fromUtf8(request.header("Authorization"))});
        // The answer when a test has queued none.
        std::pair<int, QByteArray> reply{200, "null"};
        if (!auditAnswers.empty()) {
            reply = auditAnswers.front();
            auditAnswers.pop_front();
        }
        answer(socket, {reply.first, reply.second, "application/json", {}});
    } else if (request.path == QLatin1String("/api/audit")) {
        auditNotes.push_back(request.body);
        // The note is recorded either way. Held notes share one queue with "/api/held", so
        // release() takes both kinds in order of arrival.
        if (holdAuditNotes) {
            m_held.push_back(Held{++m_heldSeen, socket});
            emit heldArrived();
        } else {
            answer(socket, {200, QByteArray("\"ok\""), "application/json", {}});
        }
    } else if (request.path == QLatin1String("/api/bad-utf8")) {
        // The bytes FF and FE never occur in UTF-8, so a client that decodes this body meets
        // invalid text.
        answer(socket, {200, QByteArray("ok \xff\xfe end", 9), "text/plain", {}});
    } else if (request.path.startsWith(QLatin1String("/api/status/"))) {
        // The prefix is 12 characters long, so "/api/status/503" answers 503 with an empty body.
        answer(socket, {request.path.mid(12).toInt(), QByteArray(), "text/plain", {}});
    } else {
        answer(socket, account(request));
    }
}

// Goes from the token to a user name and from there to the user's record. A token whose user is
// not in the fixture therefore counts as invalid.
std::optional<Json> IdApiTestServer::userOf(const Request& request) const {
    const QByteArray authorization = request.header("Authorization");
    if (!authorization.startsWith("Bearer "))
        return std::nullopt;
    const auto token = m_tokens.find(QString::fromUtf8(authorization.mid(7)));
    if (token == m_tokens.end())
        return std::nullopt;
    for (const Json& user : m_users) {
        if (QString::fromStdString(textOf(user, "name")) == token->second)
            return user;
    }
    return std::nullopt;
}

// The order of the checks decides the error: an unknown path is 404 even without a token, a
// missing or invalid token is 401, and only then does a wrong method give 405. Address book paths
// are the exception and ask for the token first.
IdApiTestServer::Answer IdApiTestServer::account(const Request& request) {
    const QString& path = request.path;
    const bool post = request.method == "POST";
    const bool get = request.method == "GET";
    if (IdApiAddressBooks::handles(path)) {
        const std::optional<Json> user = userOf(request);
        if (!user)
            return {401, errorBody("Invalid token"), "application/json", {}};
        const IdApiAddressBooks::Reply reply = m_addressBooks.handle(
            QString::fromStdString(textOf(*user, "name")), request.method, path, request.query, request.body);
        return {reply.status, reply.body, "application/json", {}};
    }
    const bool known = path == QLatin1String("/api/currentUser") || path == QLatin1String("/api/logout") ||
                       path == QLatin1String("/api/device-group/accessible") ||
                       path == QLatin1String("/api/users") || path == QLatin1String("/api/peers");
    if (!known)
        return {404, errorBody("Not found"), "application/json", {}};
    const std::optional<Json> user = userOf(request);
    if (!user)
        return {401, errorBody("Invalid token"), "application/json", {}};
    if (path == QLatin1String("/api/currentUser")) {
        if (!post)
            return {405, errorBody("Method not allowed"), "application/json", {}};
        Json record = Json::object();
        // Only these fields leave the server; others in the fixture's user record are not sent,
        // and absent ones are left out.
        for (const char* key : {"name", "display_name", "avatar", "email", "note"}) {
            if (user->contains(key))
                record[key] = (*user)[key];
        }
        record["status"] = statusOf(*user, 1);
        return {200, QByteArray::fromStdString(record.dump()), "application/json", {}};
    }
    if (path == QLatin1String("/api/logout")) {
        if (!post)
            return {405, errorBody("Method not allowed"), "application/json", {}};
        // userOf() has already found the "Bearer " prefix, so dropping 7 characters leaves the
        // token.
        revokeToken(QString::fromUtf8(request.header("Authorization").mid(7)));
        return {200, QByteArray(), "application/json", {}};
    }
    // The paths that remain are lists, and these are read with GET.
    if (!get)
        return {405, errorBody("Method not allowed"), "application/json", {}};
    if (path == QLatin1String("/api/device-group/accessible"))
        return page(m_groups, request);
    const bool users = path == QLatin1String("/api/users");
    const std::vector<Json>& all = users ? m_users : m_peers;
    if (!request.query.hasQueryItem(QStringLiteral("status")))
        return page(all, request);
    const int wanted = request.query.queryItemValue(QStringLiteral("status")).toInt();
    std::vector<Json> kept;
    for (const Json& record : all) {
        // A record without a status counts as 1, so a request for status 1 includes it. Filtering
        // comes before paging, so "total" counts the matching records only.
        if (statusOf(record, 1) == wanted)
            kept.push_back(record);
    }
    return page(kept, request);
}

IdApiTestServer::Answer IdApiTestServer::page(const std::vector<Json>& records, const Request& request) {
    return {200, QByteArray::fromStdString(pageOf(records, request.query).dump()), "application/json", {}};
}

// Returns nothing when the request has been answered already, which the reset does; handle() then
// sends no second answer.
std::optional<IdApiTestServer::Answer> IdApiTestServer::control(QTcpSocket* socket, const Request& request) {
    const QString& path = request.path;
    // An empty or unreadable body becomes a value without keys, so commands that need no body work
    // without one.
    const Json body = Json::parse(request.body.toStdString(), nullptr, false);
    const auto bodyText = [&](const char* key) { return QString::fromStdString(textOf(body, key)); };
    try {
        if (path == QLatin1String("/test/release")) {
            release();
        } else if (path == QLatin1String("/test/fixture")) {
            // If the fixture is refused, the exception becomes a 400 with its message and the
            // former data stays.
            setFixture(body);
        } else if (path == QLatin1String("/test/token/issue")) {
            issueToken(bodyText("token"), bodyText("user"));
        } else if (path == QLatin1String("/test/token/revoke")) {
            revokeToken(bodyText("token"));
        } else if (path == QLatin1String("/test/script")) {
            if (!body.is_object())
                throw std::invalid_argument("the script is not an object");
            Script script;
            // A missing key takes the default given here, while a value of the wrong type throws
            // and is answered with 400.
            script.status = body.value("status", 200);
            script.body = QByteArray::fromStdString(textOf(body, "body"));
            script.delayMs = body.value("delay_ms", 0);
            script.noAnswer = body.value("no_answer", false);
            script.once = body.value("once", false);
            // The class name is needed because the local variable hides the method.
            IdApiTestServer::script(bodyText("path"), script);
        } else if (path == QLatin1String("/test/script/clear")) {
            clearScripts();
        } else if (path == QLatin1String("/test/log/clear")) {
            clearRequestLog();
        } else if (path == QLatin1String("/test/reset")) {
            // The reset drops waiting requests; this one is answered first.
            answer(socket, {200, QByteArray(), "application/json", {}});
            // Having been answered, this connection is no longer busy, so the reset does not abort
            // it.
            reset();
            return std::nullopt;
        } else if (path == QLatin1String("/test/log")) {
            Json log = Json::array();
            for (const LoggedRequest& entry : m_log) {
                // Query items and headers are listed as pairs, since an object would lose repeated
                // names.
                Json query = Json::array();
                for (const auto& [key, value] : entry.query)
                    query.push_back({key.toStdString(), value.toStdString()});
                Json headers = Json::array();
                for (const auto& [key, value] : entry.headers)
                    headers.push_back({key.toStdString(), value.toStdString()});
                log.push_back({{"method", entry.method.toStdString()},
                               {"path", entry.path.toStdString()},
                               {"query", std::move(query)},
                               {"headers", std::move(headers)},
                               {"body", entry.body.toStdString()}});
            }
            return Answer{200, QByteArray::fromStdString(log.dump()), "application/json", {}};
        } else {
            return Answer{404, errorBody("Not found"), "application/json", {}};
        }
    } catch (const std::exception& error) {
        return Answer{400, errorBody(error.what()), "application/json", {}};
    }
    return Answer{200, QByteArray(), "application/json", {}};
}

// Answers the request that has waited longest, and does nothing when none waits.
void IdApiTestServer::release() {
    if (m_held.empty())
        return;
    // Copied, because the erase below destroys the element.
    const Held held = m_held.front();
    m_held.erase(m_held.begin());
    answer(held.socket, {200, QStringLiteral("answer %1").arg(held.number).toUtf8(), "text/plain", {}});
}

// All parts are read into locals before any member changes, so a malformed fixture leaves the
// server as it was. Scripts, the log and held requests are not touched.
void IdApiTestServer::setFixture(const Json& fixture) {
    if (!fixture.is_object())
        throw std::invalid_argument("the fixture is not an object");
    std::vector<Json> users = records(fixture, "users");
    std::vector<Json> groups = records(fixture, "device_groups");
    std::vector<Json> peers = records(fixture, "peers");
    IdApiAddressBooks addressBooks;
    // Without "address_books" the null value empties the books, so nothing of the former fixture
    // stays.
    addressBooks.setFixture(fixture.value("address_books", Json()));
    std::map<QString, QString> tokens;
    if (const auto it = fixture.find("tokens"); it != fixture.end()) {
        if (!it->is_object())
            throw std::invalid_argument("fixture \"tokens\" is not an object");
        for (const auto& [token, user] : it->items()) {
            if (!user.is_string())
                throw std::invalid_argument("a token's user is not a text");
            tokens[QString::fromStdString(token)] = QString::fromStdString(user.get<std::string>());
        }
    }
    m_users = std::move(users);
    m_groups = std::move(groups);
    m_peers = std::move(peers);
    m_addressBooks = std::move(addressBooks);
    m_tokens = std::move(tokens);
    // Sent last, so a listener finds users and tokens that belong together.
    emit tokensChanged();
}

// Gives the present state, with issued and revoked tokens and address book edits, in the form
// setFixture() accepts.
IdApiTestServer::Json IdApiTestServer::fixture() const {
    Json tokens = Json::object();
    for (const auto& [token, user] : m_tokens)
        tokens[token.toStdString()] = user.toStdString();
    Json fixture{
        {"users", m_users}, {"tokens", std::move(tokens)}, {"device_groups", m_groups}, {"peers", m_peers}};
    if (Json books = m_addressBooks.fixture(); !books.is_null())
        fixture["address_books"] = std::move(books);
    return fixture;
}

// A known token moves to the new user. The user need not exist yet, but requests with the token
// get 401 until the fixture has that name.
void IdApiTestServer::issueToken(const QString& token, const QString& userName) {
    if (token.isEmpty())
        throw std::invalid_argument("an empty token");
    m_tokens[token] = userName;
    emit tokensChanged();
}

void IdApiTestServer::revokeToken(const QString& token) {
    // An unknown token changes nothing and sends no signal.
    if (m_tokens.erase(token) > 0)
        emit tokensChanged();
}

// One-time answers queue up behind each other; a standing answer replaces the one before it.
void IdApiTestServer::script(const QString& path, Script answer) {
    if (answer.once)
        m_onceScripts[path].push_back(std::move(answer));
    else
        m_scripts[path] = std::move(answer);
}

// Returns copies, which stay usable after the log is cleared.
std::vector<IdApiTestServer::LoggedRequest> IdApiTestServer::requestsTo(const QString& path) const {
    std::vector<LoggedRequest> out;
    std::copy_if(m_log.begin(), m_log.end(), std::back_inserter(out),
                 [&](const LoggedRequest& entry) { return entry.path == path; });
    return out;
}

void IdApiTestServer::reset() {
    m_users.clear();
    m_groups.clear();
    m_peers.clear();
    m_addressBooks.setFixture(Json());
    m_tokens.clear();
    clearScripts();
    m_log.clear();
    m_held.clear();
    // Waiting requests are dropped with their connections.
    std::vector<QTcpSocket*> waiting;
    // The sockets are collected first because abort() makes them emit disconnected, whose handler
    // erases from m_connections and would break this loop.
    for (const auto& [socket, connection] : m_connections) {
        if (connection->busy)
            waiting.push_back(socket);
    }
    for (QTcpSocket* socket : waiting)
        socket->abort();
}
