/*
 * Compares an open service with a transaction's Binding by name and canonical executable path, and
 * opens the bound service again when a rollback needs it.
 */
#include "vesk_update_service_binding.h"

#include "vesk_update_journal.h"
#include "vesk_update_paths.h"
#include "vesk_update_rules.h"

namespace vesk {

Result<void> check_service_identity(const HostService& service, const Binding& binding) {
    // The steps below read the snapshot, so it must first be shown to match the manager's present
    // configuration.
    if (auto checked = check_service_config(service); !checked)
        return checked;
    const auto executable = check_service_command(service.snapshot().binary_path);
    if (!executable)
        return executable.error();
    if (service.name() != binding.service_name)
        return ErrorWord("service-identity");
    const auto configured = resolve_canonical(*executable, "service-identity");
    if (!configured)
        return configured.error();
    const auto bound = resolve_canonical(binding.executable, "service-identity");
    if (!bound)
        return bound.error();
    if (!paths_equal(*configured, *bound))
        return ErrorWord("service-identity");
    return {};
}

Result<RollbackService> open_service_for_rollback(const Transaction& transaction) {
    if (auto record = require_journal_phase(transaction, JournalStep::RollbackService); !record)
        return record.error();
    const Binding& binding = transaction.binding();
    // Building the command line and parsing it again puts the bound path under the same rule as a
    // configured command.
    const auto executable = check_service_command(service_command_for(binding.executable));
    if (!executable)
        return executable.error();
    auto service = open_host_service(binding.service_name, *executable);
    if (!service)
        return service.error();
    // The state recorded in the Binding is handed on, not the one found at this opening, which may
    // differ by now.
    return RollbackService{std::move(*service), binding.was_running};
}

} // namespace vesk
