// Runs the ID/API test server until killed; prints "listening on <base url>" once ready, then one
// line per request: its method, path and query (never headers or bodies).
// --fixture <file>: the accounts' state to start with (see id_api_test_server.h); with --keep, every
// change of the tokens is written back to it, so a revoked token stays revoked at the next start.
#include "id_api_test_server.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    IdApiTestServer server;
    const QStringList arguments = app.arguments();
    const qsizetype at = arguments.indexOf(QStringLiteral("--fixture"));
    if (at >= 0) {
        QFile file(arguments.value(at + 1));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read the fixture %s\n", qPrintable(file.fileName()));
            return 2;
        }
        try {
            server.setFixture(IdApiTestServer::Json::parse(file.readAll().toStdString()));
        } catch (const std::exception& error) {
            std::fprintf(stderr, "bad fixture: %s\n", error.what());
            return 2;
        }
    }
    if (at >= 0 && arguments.contains(QStringLiteral("--keep"))) {
        const QString path = arguments.value(at + 1);
        QObject::connect(&server, &IdApiTestServer::tokensChanged, &server, [&server, path] {
            QFile file(path);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write(QByteArray::fromStdString(server.fixture().dump(1) + "\n"));
        });
    }
    if (server.start() == 0) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
        return 1;
    }
    QObject::connect(&server, &IdApiTestServer::requestLogged, &server, [&server] {
        const IdApiTestServer::LoggedRequest& last = server.requestLog().back();
        QStringList query;
        for (const auto& [key, value] : last.query)
            query.append(key + '=' + value);
        std::printf("%s %s%s%s\n", qPrintable(last.method), qPrintable(last.path), query.isEmpty() ? "" : "?",
                    qPrintable(query.join('&')));
        std::fflush(stdout);
    });
    std::printf("listening on %s\n", qPrintable(server.baseUrl()));
    std::fflush(stdout);
    return app.exec();
}
