/*
 * Turns UTF-16LE bytes into UTF-8, parses a small XML subset into an Element tree and prints such
 * a tree back with fresh indentation. Parser descends recursively over one string view; its
 * methods share the cursor m_at, and a failed step returns nothing up the whole chain, with no
 * attempt to go back and try another reading. The parser compares single bytes, so UTF-16 input
 * has to pass through utf8_from_utf16le first.
 */
#include "task_definition.h"

#include <cctype>
#include <cstdint>

namespace schtasks {
namespace {

// The limits are the code points that fit into 7, 11 and 16 bits. U+20AC takes the third branch
// and gives E2 82 AC. Surrogates are not checked here, so the caller must have joined or refused
// them.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

class Parser {
public:
    explicit Parser(std::string_view text) : m_text(text) {}

    std::optional<Element> document() {
        skip_blanks();
        // m_at never passes the end of the text, so substr cannot throw; at the end it gives an
        // empty view.
        if (m_text.substr(m_at).starts_with("<?")) {
            const std::size_t end = m_text.find("?>", m_at);
            if (end == std::string_view::npos)
                return std::nullopt;
            // The declaration is stepped over unread, so the encoding it names has no effect.
            m_at = end + 2;
        }
        skip_blanks();
        auto root = element();
        skip_blanks();
        // The root must be followed by nothing but blanks. A second element or a trailing comment
        // makes the whole text fail.
        if (!root || m_at != m_text.size())
            return std::nullopt;
        return root;
    }

private:
    void skip_blanks() {
        while (m_at < m_text.size() &&
               (m_text[m_at] == ' ' || m_text[m_at] == '\t' || m_text[m_at] == '\r' || m_text[m_at] == '\n'))
            ++m_at;
    }
    bool take(char c) {
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    // Returns an empty string when no name character is at the cursor, which element() treats as
    // an error. A colon is an ordinary name character, so a prefixed name stays one plain string.
    std::string name() {
        const std::size_t start = m_at;
        // The cast matters: isalnum is undefined for the negative values a signed char can hold.
        while (m_at < m_text.size() && (std::isalnum(static_cast<unsigned char>(m_text[m_at])) ||
                                        m_text[m_at] == ':' || m_text[m_at] == '_' || m_text[m_at] == '-'))
            ++m_at;
        return std::string(m_text.substr(start, m_at - start));
    }
    // Entities other than the five named ones fail, numeric references included. In "a&amp;b" the
    // ampersand is at 1 and the semicolon at 5, so the entity is the three characters from 2.
    std::optional<std::string> decoded(std::string_view raw) {
        std::string out;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '&') {
                if (raw[i] == '<')
                    return std::nullopt;
                out += raw[i];
                continue;
            }
            const std::size_t end = raw.find(';', i);
            if (end == std::string_view::npos)
                return std::nullopt;
            const std::string_view entity = raw.substr(i + 1, end - i - 1);
            if (entity == "amp")
                out += '&';
            else if (entity == "lt")
                out += '<';
            else if (entity == "gt")
                out += '>';
            else if (entity == "quot")
                out += '"';
            else if (entity == "apos")
                out += '\'';
            else
                return std::nullopt;
            // Lands on the semicolon; the loop's own increment then steps past it.
            i = end;
        }
        return out;
    }
    // On success the cursor is just behind the element. On failure it stays where the error was
    // met, so the caller has to give up too. Nested elements recurse one level each.
    std::optional<Element> element() {
        if (!take('<'))
            return std::nullopt;
        Element e;
        e.name = name();
        if (e.name.empty())
            return std::nullopt;
        for (;;) {
            skip_blanks();
            if (take('/'))
                return take('>') ? std::optional<Element>(std::move(e)) : std::nullopt;
            if (take('>'))
                break;
            std::string key = name();
            if (key.empty() || !take('=') || !take('"'))
                return std::nullopt;
            // The value runs to the next double quote, so a quote inside it has to be written as
            // an entity. Single-quoted values have already failed above.
            const std::size_t end = m_text.find('"', m_at);
            if (end == std::string_view::npos)
                return std::nullopt;
            auto value = decoded(m_text.substr(m_at, end - m_at));
            if (!value)
                return std::nullopt;
            m_at = end + 1;
            e.attributes.emplace_back(std::move(key), std::move(*value));
        }
        const std::size_t text_start = m_at;
        skip_blanks();
        // The blanks were skipped only to look ahead. Before a child element they are layout and
        // are dropped; before a closing tag they are the element's text, so the cursor goes back
        // and keeps them.
        if (m_text.substr(m_at).starts_with("</") || !m_text.substr(m_at).starts_with("<")) {
            // Text content (or none) up to the closing tag.
            m_at = text_start;
            const std::size_t end = m_text.find('<', m_at);
            if (end == std::string_view::npos)
                return std::nullopt;
            auto text = decoded(m_text.substr(m_at, end - m_at));
            if (!text)
                return std::nullopt;
            e.text = std::move(*text);
            m_at = end;
        } else {
            // At the end of the input the remainder is empty and element() fails on its first
            // character, so an unclosed element ends the loop.
            while (!m_text.substr(m_at).starts_with("</")) {
                auto child = element();
                if (!child)
                    return std::nullopt;
                e.children.push_back(std::move(*child));
                skip_blanks();
            }
        }
        // Text followed by a child element also fails here, because the text branch stops at the
        // child's opening bracket and no slash follows it.
        if (!take('<') || !take('/') || name() != e.name || !take('>'))
            return std::nullopt;
        return e;
    }

    std::string_view m_text;
    std::size_t m_at = 0;
};

// The helper escapes the definitions it writes the same way; kept twice on purpose, as the stand-in
// plays an outside tool that shares no code with the helper.
std::string escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        // An apostrophe needs no entity, since write() puts attribute values in double quotes.
        default:
            out += c;
        }
    }
    return out;
}

void write(std::string& out, const Element& e, int depth) {
    out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + "<" + e.name;
    for (const auto& [key, value] : e.attributes)
        out += " " + key + "=\"" + escaped(value) + "\"";
    // Text goes between the tags with no break or indent, because the parser would read added
    // blanks back as part of it.
    if (e.children.empty()) {
        out += ">" + escaped(e.text) + "</" + e.name + ">\r\n";
        return;
    }
    out += ">\r\n";
    for (const Element& child : e.children)
        write(out, child, depth + 1);
    out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + "</" + e.name + ">\r\n";
}

} // namespace

// The pointer leads into this element's children and is valid only while that list is unchanged.
const Element* Element::child(std::string_view child_name) const {
    for (const Element& c : children) {
        if (c.name == child_name)
            return &c;
    }
    return nullptr;
}

// Input holding just the byte-order mark gives an empty string, not a failure.
std::optional<std::string> utf8_from_utf16le(std::string_view bytes) {
    if (bytes.size() < 2 || bytes.size() % 2 != 0 || static_cast<unsigned char>(bytes[0]) != 0xFF ||
        static_cast<unsigned char>(bytes[1]) != 0xFE)
        return std::nullopt;
    std::string out;
    for (std::size_t i = 2; i < bytes.size(); i += 2) {
        char32_t unit =
            static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        if (unit >= 0xD800 && unit < 0xDC00) {
            // A high surrogate needs the two bytes after its own as well, so i + 3 must still lie
            // inside the input.
            if (i + 3 >= bytes.size())
                return std::nullopt;
            const char32_t low =
                static_cast<unsigned char>(bytes[i + 2]) | (static_cast<unsigned char>(bytes[i + 3]) << 8);
            if (low < 0xDC00 || low >= 0xE000)
                return std::nullopt;
            // D83D followed by DE00 gives 10000 + F400 + 200 = 1F600, all in hex.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        } else if (unit >= 0xDC00 && unit < 0xE000) {
            return std::nullopt;
        }
        append_utf8(out, unit);
    }
    return out;
}

std::optional<Element> parse_definition(std::string_view text) {
    return Parser(text).document();
}

// The declaration is fixed text; the one in the parsed input was not kept.
std::string serialize_definition(const Element& root) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n";
    write(out, root, 0);
    return out;
}

} // namespace schtasks
