/*
 * Turns the text of a peers list into records in up to two attempts. SimplePeersReader walks the
 * bytes and gives up on whatever it does not cover; the text is then read again from its start by
 * nlohmann's SAX parser, whose events PeersSax folds into records. Both find a key's rule in
 * kRules and clear its field before each value. Only the second attempt reports errors: a broken
 * record is logged and skipped, while invalid JSON or a top level that is not a list makes
 * decodePeersText throw.
 */
#include "models/peers_text_decoder.h"

#include <QDebug>

#include <array>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

using Json = Peer::Json;

// Chooses how a member's value is checked and stored. Keys of kind `text` share one path through a
// member pointer; `other` stands for a key without a rule.
enum class Key { other, text, tags, relay, note, sameServer };

// `text` is set for Key::text alone and must not be dereferenced for another kind. The default
// value is the rule of an unknown key.
struct KeyRule {
    Key kind = Key::other;
    QString Peer::*text = nullptr;
};

struct NamedRule {
    std::string_view key;
    KeyRule rule;
};

// Few keys, read for every record: a scan of the table beats hashing a text.
constexpr NamedRule kRules[] = {
    {"id", {Key::text, &Peer::id}},
    {"hash", {Key::text, &Peer::hash}},
    {"password", {Key::text, &Peer::password}},
    {"username", {Key::text, &Peer::username}},
    {"hostname", {Key::text, &Peer::hostname}},
    {"platform", {Key::text, &Peer::platform}},
    {"alias", {Key::text, &Peer::alias}},
    {"tags", {Key::tags, nullptr}},
    {"forceAlwaysRelay", {Key::relay, nullptr}},
    {"rdpPort", {Key::text, &Peer::rdpPort}},
    {"rdpUsername", {Key::text, &Peer::rdpUsername}},
    {"loginName", {Key::text, &Peer::loginName}},
    {"device_group_name", {Key::text, &Peer::device_group_name}},
    {"note", {Key::note, nullptr}},
    {"same_server", {Key::sameServer, nullptr}},
};

// Also the length of the per-key arrays in PeersSax, so a rule added to the table gets its slots
// there.
constexpr int kRuleCount = int(std::size(kRules));

// The index of the key's rule, -1 for a key without one.
int ruleIndex(std::string_view key)
{
    for (int i = 0; i < kRuleCount; ++i) {
        if (kRules[i].key == key)
            return i;
    }
    return -1;
}

KeyRule ruleAt(int index)
{
    // For -1 the default rule comes back, with which clearField does nothing and the member's
    // value is passed over.
    return index < 0 ? KeyRule{} : kRules[index].rule;
}

// As in a parsed document, a repeated key counts with its last member only: each member first
// undoes what an earlier one of its key gave.
void clearField(Peer& peer, const KeyRule& rule)
{
    switch (rule.kind) {
    case Key::text:
        (peer.*(rule.text)).clear();
        break;
    case Key::tags:
        // An empty list, not null, so "tags": null reads as no tags.
        peer.tags = Json::array();
        break;
    case Key::relay:
        peer.forceAlwaysRelay = false;
        break;
    case Key::note:
        peer.note.clear();
        break;
    case Key::sameServer:
        peer.same_server.reset();
        break;
    case Key::other:
        break;
    }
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
    // The interface requires this handler, though JSON text has no binary values.
    bool binary(binary_t&) override { return scalar("binary", Json()); }
    bool string(string_t& value) override
    {
        // Only a string that is directly a record's value is stored here. One inside captured
        // tags, a skipped value or the outer list goes on to scalar(), as does one given for
        // "tags" or "same_server", which fails there.
        if (m_capture.empty() && m_skip == 0 && m_depth == 2) {
            switch (m_rule.kind) {
            case Key::text:
                m_peer.*(m_rule.text) = QString::fromUtf8(value.data(), qsizetype(value.size()));
                return true;
            case Key::relay:
                // Only the string "true" turns this on; a JSON true arrives through scalar() and
                // leaves it false.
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
        // Keys inside captured tags are kept for add(), and keys inside a skipped value are
        // ignored, so neither can replace the rule of the record's own key.
        if (!m_capture.empty()) {
            m_captureKey = value;
        } else if (m_skip == 0 && m_depth == 2) {
            m_key = value;
            m_index = ruleIndex(value);
            m_rule = ruleAt(m_index);
            if (m_index >= 0) {
                // The place of the first member is kept while its failure and value are dropped:
                // {"id":5,"id":"a"} ends with the id "a" and no failure.
                if (m_seenAt[m_index] < 0)
                    m_seenAt[m_index] = m_seen++;
                m_failures[m_index].clear();
                clearField(m_peer, m_rule);
            }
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
        // The order of the tests matters: a captured or skipped value leaves m_depth at 2, so
        // testing the depth first would take its inner values for the record's own.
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
        case Key::relay: // anything but a text reads as false
        case Key::note:  // anything but a text is passed over
        case Key::other:
            break;
        }
        return true;
    }

    bool open(const char* kind, Json container)
    {
        // A container inside the tags goes onto the capture stack through add(), so that its own
        // end event pops it again.
        if (!m_capture.empty()) {
            add(std::move(container));
            return true;
        }
        // Counts nesting so that only the matching end stops the skipping. For an unknown key with
        // [[1],2], m_skip goes 1, 2, 1, 0.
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
                // Each record starts afresh: m_peer may have been moved from, and the failures and
                // key places are still those of the record before.
                m_peer = Peer();
                m_failures.fill({});
                m_seenAt.fill(-1);
                m_seen = 0;
            } else {
                reject(std::string("a peer must be an object, not ") + kind);
                // The refused list is skipped as a whole, so its contents are not taken for
                // further peers.
                m_skip = 1;
            }
            return true;
        }
        // A list or object as a record's value.
        if (m_rule.kind == Key::tags && container.is_array()) {
            // The list is built aside in m_tags and reaches the peer when its end event empties
            // the capture stack.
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
        // Reached by all other containers. For "forceAlwaysRelay", "note" and unknown keys this
        // happens without a failure, so the record is still kept.
        m_skip = 1;
        return true;
    }

    bool close()
    {
        // Tests in the same order as open(), so each end event undoes what its start event did.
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
            // The document's order of keys is that of their first members.
            int failed = -1;
            // One failure is logged per record, that of the key seen first. With {"hash":1,"id":2}
            // the scan meets "id" first, at place 1, then prefers "hash", at place 0.
            for (int i = 0; i < kRuleCount; ++i) {
                if (!m_failures[i].empty() && (failed < 0 || m_seenAt[i] < m_seenAt[failed]))
                    failed = i;
            }
            if (failed < 0)
                peers.push_back(std::move(m_peer));
            else
                reject(m_failures[failed]);
            return true;
        }
        m_depth = 0;
        return true;
    }

    // Adds a value to the captured list or object.
    void add(Json value)
    {
        // The pointers on the stack stay valid because only the innermost open container grows.
        // Growth may move its earlier elements, but those are already closed and no longer on the
        // stack.
        Json& parent = *m_capture.back();
        Json* added = nullptr;
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            added = &parent.back();
        } else {
            // Assigning through the key lets a repeated key in a tag object keep its last value.
            added = &(parent[m_captureKey] = std::move(value));
        }
        if (added->is_structured())
            m_capture.push_back(added);
    }

    // Only keys with a rule fail.
    void fail(std::string failure)
    {
        if (m_index >= 0 && m_failures[m_index].empty())
            m_failures[m_index] = std::move(failure);
    }
    static void reject(const std::string& failure) { qDebug().noquote() << "peers(): " << failure.c_str(); }
    bool notAList(const char* kind)
    {
        // Returning false stops the parser, and decodePeersText throws the text left in
        // parseError.
        parseError = std::string("peers must be a list, not ") + kind;
        return false;
    }

    int m_depth = 0;
    int m_skip = 0; // depth inside a value that is passed over
    Peer m_peer;
    std::string m_key;
    int m_index = -1; // of m_key's rule
    KeyRule m_rule;
    std::array<std::string, kRuleCount> m_failures; // of the last member of each key
    std::array<int, kRuleCount> m_seenAt{};         // the place of each key's first member, -1 for none
    int m_seen = 0;
    Json m_tags;
    std::vector<Json*> m_capture; // the captured tags list and its open containers
    std::string m_captureKey;
};

// The common form of the core's lists, read without the general reader: ASCII texts without
// escapes, null, the booleans of "same_server", and "tags" as a list of such texts. Anything else
// (a number, an escape, a byte above 127, a value of the wrong kind, invalid JSON) gives up, and
// the general reader decides; so both give the same records for every text this one accepts.
class SimplePeersReader {
public:
    explicit SimplePeersReader(std::string_view text) : m_at(text.data()), m_end(text.data() + text.size()) {}

    bool read(std::vector<Peer>& peers)
    {
        skipSpace();
        if (!take('['))
            return false;
        skipSpace();
        if (take(']'))
            return atEnd();
        // Each comma demands another record: [{},] fails at the bracket, and the general reader
        // then rejects it as invalid JSON.
        do {
            skipSpace();
            Peer peer;
            if (!readRecord(peer))
                return false;
            peers.push_back(std::move(peer));
            skipSpace();
        } while (take(','));
        return take(']') && atEnd();
    }

private:
    bool readRecord(Peer& peer)
    {
        if (!take('{'))
            return false;
        skipSpace();
        if (take('}'))
            return true;
        do {
            skipSpace();
            std::string_view key;
            if (!readText(key))
                return false;
            skipSpace();
            if (!take(':'))
                return false;
            skipSpace();
            const KeyRule rule = ruleAt(ruleIndex(key));
            // Clearing comes before reading, so null needs no work of its own and a repeated key
            // keeps nothing of its earlier value.
            clearField(peer, rule);
            if (!readValue(rule, peer))
                return false;
            skipSpace();
        } while (take(','));
        return take('}');
    }

    bool readValue(const KeyRule& rule, Peer& peer)
    {
        if (m_at < m_end && *m_at == '"') {
            std::string_view text;
            if (!readText(text))
                return false;
            switch (rule.kind) {
            case Key::text:
                // readText lets through only bytes 0x20 to 0x7E, for which Latin-1 and UTF-8 give
                // the same characters.
                peer.*(rule.text) = QString::fromLatin1(text.data(), qsizetype(text.size()));
                return true;
            case Key::relay:
                peer.forceAlwaysRelay = text == "true";
                return true;
            case Key::note:
                peer.note = QString::fromLatin1(text.data(), qsizetype(text.size()));
                return true;
            case Key::other:
                return true;
            default:
                // A string for "tags" or "same_server" breaks the key's rule, so the general
                // reader must see it and log the record.
                return false;
            }
        }
        if (word("null"))
            return true; // the field stays cleared

        if (rule.kind == Key::sameServer) {
            if (word("true")) {
                peer.same_server = true;
                return true;
            }
            if (word("false")) {
                peer.same_server = false;
                return true;
            }
            return false;
        }
        if (rule.kind == Key::tags && take('['))
            return readTags(peer);
        // An unknown key with a number, boolean, list or object also ends here: this reader cannot
        // skip such values.
        return false;
    }

    bool readTags(Peer& peer)
    {
        Json tags = Json::array();
        skipSpace();
        if (!take(']')) {
            do {
                skipSpace();
                std::string_view tag;
                if (!readText(tag))
                    return false;
                tags.push_back(std::string(tag));
                skipSpace();
            } while (take(','));
            if (!take(']'))
                return false;
        }
        peer.tags = std::move(tags);
        return true;
    }

    // A text of printable ASCII without escapes.
    bool readText(std::string_view& text)
    {
        // On success `text` points into the source without its quotes, so it must be copied to
        // outlive the source, and the position is past the closing quote.
        if (!take('"'))
            return false;
        const char* start = m_at;
        while (m_at < m_end) {
            const auto byte = static_cast<unsigned char>(*m_at);
            if (byte == '"') {
                text = std::string_view(start, std::size_t(m_at - start));
                ++m_at;
                return true;
            }
            if (byte == '\\' || byte < 0x20 || byte > 0x7E)
                return false;
            ++m_at;
        }
        return false;
    }

    bool word(std::string_view literal)
    {
        // What follows the word is not checked here. In nullx the x is found by the caller, which
        // expects a comma or a closing brace and gives up.
        if (std::size_t(m_end - m_at) < literal.size() || std::string_view(m_at, literal.size()) != literal)
            return false;
        m_at += literal.size();
        return true;
    }
    bool take(char expected)
    {
        // The position moves only on a match, so after a false the caller can try another
        // character at the same place.
        if (m_at == m_end || *m_at != expected)
            return false;
        ++m_at;
        return true;
    }
    void skipSpace()
    {
        while (m_at < m_end && (*m_at == ' ' || *m_at == '\t' || *m_at == '\n' || *m_at == '\r'))
            ++m_at;
    }
    bool atEnd()
    {
        skipSpace();
        return m_at == m_end;
    }

    const char* m_at;
    const char* m_end;
};

} // namespace

bool decodeCommonPeersText(std::string_view text, std::vector<Peer>& peers)
{
    // On false the vector may hold the records read before the reader gave up, so its contents
    // count only on true.
    peers.clear();
    return SimplePeersReader(text).read(peers);
}

std::vector<Peer> decodePeersText(std::string_view text)
{
    // Only a text of length zero is taken as no records; one of blanks alone goes on to the parser
    // and throws.
    if (text.empty())
        return {};
    std::vector<Peer> simple;
    if (decodeCommonPeersText(text, simple))
        return simple;
    PeersSax sax;
    if (!Json::sax_parse(text, &sax) || !sax.parseError.empty())
        throw std::invalid_argument(sax.parseError.empty() ? "invalid JSON" : sax.parseError);
    // The move is written out because a member of a local object is not moved by a plain return.
    return std::move(sax.peers);
}
