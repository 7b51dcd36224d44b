// A second process sharing the stand-in core's files with a test:
//   standin_store_client set <prefix> <count>   writes local options <prefix>0.. with value "v"
//   standin_store_client get <key>              prints the local option <key>
//   standin_store_client peer <id>              prints the stored record of peer <id>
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
    std::string result = record->value.array.items[0]->kind == 5 ? record->value.array.items[0]->value.text : "";
    free_WireSyncReturn(record);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "set") == 0) {
        const int count = std::stoi(argv[3]);
        for (int i = 0; i < count; ++i) wire_main_set_local_option(1, text(argv[2] + std::to_string(i)), text("v"));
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
    return 2;
}
