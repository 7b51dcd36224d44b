// The address books of the test server's accounts, with real state: a change shows in the next pull.
#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>
#include <QUrlQuery>

#include <map>
#include <string>
#include <vector>

// One page of `records` by the request's "current" (from 1) and "pageSize": {"total", "data"}.
nlohmann::ordered_json pageOf(const std::vector<nlohmann::ordered_json>& records, const QUrlQuery& query);

// The fixture's "address_books":
//   {"max_peer_one_ab": 0,
//    "books": [{"guid", "owner", "personal": true, "peers": [...], "tags": [{"name", "color"}]},
//              {"guid", "name", "owner", "info", "rule", "members": [user names], "peers", "tags"}]}
//    "legacy": {user name: book text}}
// An account without a personal book is a legacy account: "/api/ab/personal" answers 404, and GET
// and POST "/api/ab" read and keep its whole book text ("null" while it has none). A shared
// book is seen by its owner and its members; with rule 1 it refuses the members' changes.
class IdApiAddressBooks {
public:
    using Json = nlohmann::ordered_json;
    struct Reply {
        int status = 200;
        QByteArray body;
    };

    // Throws std::invalid_argument on a malformed value; a missing one empties the books.
    void setFixture(const Json& addressBooks);
    // The books as they are now, in the fixture's form; null without books.
    Json fixture() const;
    // True for the paths below "/api/ab".
    static bool handles(const QString& path);
    Reply handle(const QString& user, const QByteArray& method, const QString& path, const QUrlQuery& query,
                 const QByteArray& body);

private:
    struct Book {
        std::string guid;
        std::string name;
        std::string owner;
        Json info;
        int rule = 3;
        bool personal = false;
        std::vector<std::string> members;
        std::vector<Json> peers;
        std::vector<Json> tags;
    };
    Book* personalOf(const QString& user);
    Book* visible(const QString& user, const std::string& guid);
    Reply change(const QString& user, Book& book, const QString& action, const Json& body);

    std::vector<Book> m_books;
    std::map<QString, std::string> m_legacy; // user name to book text
    int m_maxPeers = 0;
};
