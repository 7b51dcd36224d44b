// A stand-in for the helper program an update package carries: started by "--launch" as the
// transaction's copy, it records its arguments, runs the apply entry's task (waiting for the
// processes that started it, then re-opening and re-verifying the transaction) and writes "ok"
// or the word. Both lines go to the file that VESKARA_PROBE_REPORT names.
#include "vesk_update_apply_entry.h"
#include "vesk_update_cli.h"

#include <sodium.h>

#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    const char* report_path = std::getenv("VESKARA_PROBE_REPORT");
    if (!report_path)
        return 2;
    std::string arguments = std::to_string(argc - 1);
    for (int i = 1; i < argc; ++i)
        arguments += std::string(" ") + argv[i];
    std::string outcome = "usage";
    if (sodium_init() >= 0 && (argc == 5 || argc == 7) && std::string(argv[1]) == "--apply") {
        const auto parent = vesk::parse_process_identity(argv[3], argv[4]);
        const auto client = argc == 7 ? vesk::parse_process_identity(argv[5], argv[6]) : std::nullopt;
        if (parent && (argc == 5 || client)) {
            std::optional<vesk::ClientIdentity> client_identity;
            if (client)
                client_identity = vesk::ClientIdentity{client->process_id, client->process_start};
            const auto entry =
                vesk::run_apply_entry(argv[2], {parent->process_id, parent->process_start}, client_identity);
            outcome = entry ? std::string("ok") : std::string(entry.error().text());
        }
    }
    std::ofstream(report_path) << arguments << '\n' << outcome << '\n';
    return 0;
}
