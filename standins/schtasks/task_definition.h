// A task definition: the XML elements of a registered task, read from the UTF-16 file given at
// registration and written back the way the tool answers a query (UTF-8, CRLF, re-indented).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace schtasks {

struct Element {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string text; // only for an element without children
    std::vector<Element> children;

    // The first child of that name, or nothing.
    const Element* child(std::string_view child_name) const;
};

// UTF-16LE with its byte-order mark to UTF-8; nothing for anything else.
std::optional<std::string> utf8_from_utf16le(std::string_view bytes);

// The root element of an XML text with an optional declaration; nothing when it is not well
// formed in the small subset the definitions use (elements, attributes, text, five entities).
std::optional<Element> parse_definition(std::string_view text);

// The definition as a query prints it.
std::string serialize_definition(const Element& root);

} // namespace schtasks
