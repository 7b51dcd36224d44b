// An incoming client as the core writes it, for the connection manager's tests and benchmark.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

// A pending remote client "Client <id>" of peer 100000000 + id; `overrides` replaces keys.
inline nlohmann::ordered_json
cmClientRecord(int id, const nlohmann::ordered_json& overrides = nlohmann::ordered_json::object())
{
    // Neither authorized nor disconnected is what makes the client pending. Id 7 gives the name
    // "Client 7" and the peer id "100000007". The ordered JSON type keeps the keys in the order
    // written here.
    nlohmann::ordered_json record = {{"id", id},
                                     {"authorized", false},
                                     {"is_file_transfer", false},
                                     {"is_view_camera", false},
                                     {"is_terminal", false},
                                     {"port_forward", ""},
                                     {"name", "Client " + std::to_string(id)},
                                     {"avatar", ""},
                                     {"peer_id", std::to_string(100000000 + id)},
                                     {"keyboard", true},
                                     {"clipboard", true},
                                     {"audio", true},
                                     {"file", false},
                                     {"restart", true},
                                     {"recording", false},
                                     {"block_input", false},
                                     {"privacy_mode", false},
                                     {"disconnected", false},
                                     {"from_switch", false},
                                     {"in_voice_call", false},
                                     {"incoming_voice_call", false}};
    // A key that exists keeps its place and gets the new value, and an unknown key is added at the
    // end. So {"authorized", true} turns the pending client into an accepted one and leaves the
    // rest alone. Null is written as a value; it does not remove the key.
    for (const auto& [key, value] : overrides.items())
        record[key] = value;
    return record;
}
