/*
 * Rebuilds the state of an apply run from a transaction id alone, once the processes that came
 * before have ended. It opens the handed-over transaction, then checks the running helper copy,
 * the staged package and the host service against the recorded binding. The first failure returns
 * its error, and the handles opened so far are released on the way out. On success they all move
 * into the ApplyContext.
 */
#include "vesk_update_apply_entry.h"

#include "vesk_update_handoff.h"
#include "vesk_update_journal.h"
#include "vesk_update_paths.h"
#include "vesk_update_service_binding.h"

namespace vesk {

Result<ApplyContext> open_apply_entry(std::string_view transaction_id) {
    auto handed = open_handed_transaction(transaction_id, JournalStep::ApplyEntry);
    if (!handed)
        return handed.error();
    auto& [root, directory, transaction, record] = *handed;
    const Binding& binding = record.binding;
    {
        // The bundle is needed only to check the running copy and is released at the end of this
        // block.
        const auto bundle = open_helper_bundle(directory, transaction);
        if (!bundle)
            return bundle.error();
        if (auto own = check_running_copy(*bundle); !own)
            return own.error();
    }
    const auto envelope = read_envelope_file(join_path(directory.path(), "envelope.json"));
    if (!envelope)
        return envelope.error();
    auto staged = verify_staged_package(*envelope, join_path(directory.path(), "original.zip"), directory,
                                        binding.old_version);
    if (!staged)
        return staged.error();
    if (staged->version != binding.new_version || staged->sha256 != binding.package_sha256)
        return ErrorWord("handoff-package-binding");
    auto service = open_host_service(binding.service_name, strip_verbatim_prefix(binding.executable));
    if (!service)
        return service.error();
    if (auto same = check_service_identity(**service, binding); !same)
        return same.error();
    if ((*service)->running() != binding.was_running)
        return ErrorWord("handoff-service-changed");
    // The binding above is a const reference into the handed record, so the context gets a copy
    // that outlives it.
    Binding bound = binding;
    return ApplyContext{std::move(root),    std::move(directory), std::move(transaction),
                        std::move(*staged), std::move(bound),     std::move(*service)};
}

Result<ApplyContext> run_apply_entry(std::string_view transaction_id, ClientIdentity parent,
                                     std::optional<ClientIdentity> client) {
    // Process ids are reused, so the start time goes along to tell the awaited process from a
    // later one with the same id. Nothing in the transaction is opened before both waits are over.
    if (auto ended = wait_for_process_exit(parent.process_id, parent.process_start); !ended)
        return ended.error();
    if (client) {
        if (auto ended = wait_for_process_exit(client->process_id, client->process_start); !ended)
            return ended.error();
    }
    return open_apply_entry(transaction_id);
}

} // namespace vesk
