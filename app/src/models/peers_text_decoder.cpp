#include "models/peers_text_decoder.h"

#include <QDebug>

#include <stdexcept>
#include <string>
#include <unordered_map>

namespace {

using Json = Peer::Json;

enum class Key { other, text, tags, relay, note, sameServer };

struct KeyRule {
    Key kind = Key::other;
    QString Peer::*text = nullptr;
};

KeyRule ruleOf(const std::string& key)
{
    static const std::unordered_map<std::string, KeyRule> kRules{
        {"id", {Key::text, &Peer::id}},
        {"hash", {Key::text, &Peer::hash}},
        {"password", {Key::text, &Peer::password}},
        {"username", {Key::text, &Peer::username}},
        {"hostname", {Key::text, &Peer::hostname}},
        {"platform", {Key::text, &Peer::platform}},
        {"alias", {Key::text, &Peer::alias}},
        {"rdpPort", {Key::text, &Peer::rdpPort}},
        {"rdpUsername", {Key::text, &Peer::rdpUsername}},
        {"loginName", {Key::text, &Peer::loginName}},
        {"device_group_name", {Key::text, &Peer::device_group_name}},
        {"tags", {Key::tags, nullptr}},
        {"forceAlwaysRelay", {Key::relay, nullptr}},
        {"note", {Key::note, nullptr}},
        {"same_server", {Key::sameServer, nullptr}},
    };
    const auto it = kRules.find(key);
    return it == kRules.end() ? KeyRule{} : it->second;
}

// Events of the SAX reader. Depth 1 is inside the list, depth 2 inside one record.
class PeersSax final : public nlohmann::json_sax<Json> {
public:
    std::vector<Peer> peers;
    std::string parseError;

    bool null() override { return scalar("null", Json(nullptr)); }
    bool boolean(bool value) override { return scalar("boolean", Json(value)); }
    bool number_integer(number_integer_t value) override { return scalar("number", Json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return scalar("number", Json(value)); }
    bool number_float(number_float_t value, const string_t&) override
    {
        return scalar("number", Json(value));
    }
    bool binary(binary_t&) override { return scalar("binary", Json()); }
    bool string(string_t& value) override
    {
        if (m_capture.empty() && m_skip == 0 && m_depth == 2) {
            switch (m_rule.kind) {
            case Key::text:
                m_peer.*(m_rule.text) = QString::fromUtf8(value.data(), qsizetype(value.size()));
                return true;
            case Key::relay:
                m_peer.forceAlwaysRelay = value == "true";
                return true;
            case Key::note:
                m_peer.note = QString::fromUtf8(value.data(), qsizetype(value.size()));
                return true;
            default:
                break;
            }
        }
        return scalar("string", Json(std::move(value)));
    }

    bool start_object(std::size_t) override { return open("object", Json::object()); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open("array", Json::array()); }
    bool end_array() override { return close(); }
    bool key(string_t& value) override
    {
        if (!m_capture.empty()) {
            m_captureKey = value;
        } else if (m_skip == 0 && m_depth == 2) {
            m_key = value;
            m_rule = ruleOf(value);
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override
    {
        parseError = error.what();
        return false;
    }

private:
    // A value that is not a text; `kind` names it for the error.
    bool scalar(const char* kind, Json value)
    {
        if (!m_capture.empty()) {
            add(std::move(value));
            return true;
        }
        if (m_skip > 0)
            return true;
        if (m_depth == 0)
            return notAList(kind);
        if (m_depth == 1) {
            reject(std::string("a peer must be an object, not ") + kind);
            return true;
        }
        switch (m_rule.kind) {
        case Key::text:
            if (!value.is_null())
                fail("\"" + m_key + "\" must be a text, not " + kind);
            break;
        case Key::tags:
            if (!value.is_null())
                fail(std::string("\"tags\" must be a list, not ") + kind);
            break;
        case Key::sameServer:
            if (value.is_boolean())
                m_peer.same_server = value.get<bool>();
            else if (!value.is_null())
                fail(std::string("\"same_server\" must be a boolean, not ") + kind);
            break;
        case Key::relay:
            m_peer.forceAlwaysRelay = false;
            break;
        case Key::note:
            m_peer.note.clear();
            break;
        case Key::other:
            break;
        }
        return true;
    }

    bool open(const char* kind, Json container)
    {
        if (!m_capture.empty()) {
            add(std::move(container));
            return true;
        }
        if (m_skip > 0) {
            ++m_skip;
            return true;
        }
        if (m_depth == 0) {
            if (!container.is_array())
                return notAList(kind);
            m_depth = 1;
            return true;
        }
        if (m_depth == 1) {
            if (container.is_object()) {
                m_depth = 2;
                m_peer = Peer();
                m_failure.clear();
            } else {
                reject(std::string("a peer must be an object, not ") + kind);
                m_skip = 1;
            }
            return true;
        }
        // A list or object as a record's value.
        if (m_rule.kind == Key::tags && container.is_array()) {
            m_tags = Json::array();
            m_capture.push_back(&m_tags);
            return true;
        }
        if (m_rule.kind == Key::text)
            fail("\"" + m_key + "\" must be a text, not " + kind);
        else if (m_rule.kind == Key::tags)
            fail(std::string("\"tags\" must be a list, not ") + kind);
        else if (m_rule.kind == Key::sameServer)
            fail(std::string("\"same_server\" must be a boolean, not ") + kind);
        else if (m_rule.kind == Key::relay)
            m_peer.forceAlwaysRelay = false;
        else if (m_rule.kind == Key::note)
            m_peer.note.clear();
        m_skip = 1;
        return true;
    }

    bool close()
    {
        if (!m_capture.empty()) {
            m_capture.pop_back();
            if (m_capture.empty())
                m_peer.tags = std::move(m_tags);
            return true;
        }
        if (m_skip > 0) {
            --m_skip;
            return true;
        }
        if (m_depth == 2) {
            m_depth = 1;
            if (m_failure.empty())
                peers.push_back(std::move(m_peer));
            else
                reject(m_failure);
            return true;
        }
        m_depth = 0;
        return true;
    }

    // Adds a value to the captured list or object.
    void add(Json value)
    {
        Json& parent = *m_capture.back();
        Json* added = nullptr;
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            added = &parent.back();
        } else {
            added = &(parent[m_captureKey] = std::move(value));
        }
        if (added->is_structured())
            m_capture.push_back(added);
    }

    void fail(std::string failure)
    {
        if (m_failure.empty())
            m_failure = std::move(failure);
    }
    static void reject(const std::string& failure) { qDebug().noquote() << "peers(): " << failure.c_str(); }
    bool notAList(const char* kind)
    {
        parseError = std::string("peers must be a list, not ") + kind;
        return false;
    }

    int m_depth = 0;
    int m_skip = 0; // depth inside a value that is passed over
    Peer m_peer;
    std::string m_key;
    KeyRule m_rule;
    std::string m_failure;
    Json m_tags;
    std::vector<Json*> m_capture; // the captured tags list and its open containers
    std::string m_captureKey;
};

} // namespace

std::vector<Peer> decodePeersText(std::string_view text)
{
    if (text.empty())
        return {};
    PeersSax sax;
    if (!Json::sax_parse(text, &sax) || !sax.parseError.empty())
        throw std::invalid_argument(sax.parseError.empty() ? "invalid JSON" : sax.parseError);
    return std::move(sax.peers);
}
