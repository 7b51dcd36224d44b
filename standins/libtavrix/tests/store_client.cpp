// A second process sharing the stand-in core's files with a test:
//   standin_store_client set <prefix> <count>   writes local options <prefix>0.. with value "v"
//   standin_store_client get <key>              prints the local option <key>
//   standin_store_client peer <id>              prints the stored record of peer <id>
//   standin_store_client id                     prints the own ID
#include "standin_control.h"
#include "wire_declarations.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

wire_uint_8_list* text(const std::string& value) {
    auto* list = new_uint_8_list_0(static_cast<int32_t>(value.size()));
    std::memcpy(list->ptr, value.data(), value.size());
    return list;
}

// The text result of a sync record.
std::string syncText(WireValue* record) {
    std::string result =
        record->value.array.items[0]->kind == 5 ? record->value.array.items[0]->value.text : "";
    free_WireSyncReturn(record);
    return result;
}

// Prints the text of an action-0 reply.
bool printReply(int64_t, void* value) {
    const auto* reply = static_cast<const WireValue*>(value);
    if (reply->kind == 6 && reply->value.array.len == 2 && reply->value.array.items[1]->kind == 5)
        std::printf("%s", reply->value.array.items[1]->value.text);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "set") == 0) {
        const int count = std::stoi(argv[3]);
        for (int i = 0; i < count; ++i)
            wire_main_set_local_option(1, text(argv[2] + std::to_string(i)), text("v"));
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "get") == 0) {
        std::printf("%s", syncText(wire_main_get_local_option(text(argv[2]))).c_str());
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "peer") == 0) {
        std::printf("%s", syncText(wire_main_get_peer_sync(text(argv[2]))).c_str());
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "id") == 0) {
        tavrix_set_post_function(printReply);
        wire_main_get_my_id(1);
        standin_drain();
        return 0;
    }
    return 2;
}
