// Decodes the "peers" text of a load event straight into records, without a JSON document.
#pragma once

#include "models/peer.h"

#include <string_view>
#include <vector>

// The rules of Peer::fromJson over the parsed text, applied while the text is read (a repeated key
// counts with its last member only). "" gives no records; invalid JSON or a text that is not a list
// throws std::invalid_argument; an element that is not an object or breaks a key's rule is logged
// ("peers(): " and the error) and skipped.
std::vector<Peer> decodePeersText(std::string_view text);
// The quick reader that decodePeersText tries first, for the common form of the core's lists; false
// where it gives up and the general reader decides.
bool decodeCommonPeersText(std::string_view text, std::vector<Peer>& peers);
