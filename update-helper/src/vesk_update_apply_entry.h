// The first task of the helper copy: wait until the processes that started it have ended, then
// re-open and re-verify everything that preparation and launch left in the transaction.
#pragma once

#include "vesk_update_binding.h"
#include "vesk_update_error.h"
#include "vesk_update_helper_bundle.h"
#include "vesk_update_service.h"
#include "vesk_update_staging.h"
#include "vesk_update_transaction.h"
#include "vesk_update_workspace.h"

#include <optional>
#include <string_view>

namespace vesk {

// Everything the apply run works on; it owns the transaction's lock until the run ends.
struct ApplyContext {
    PrivateDirectory root;
    PrivateDirectory directory;
    Transaction transaction;
    StagedPackage staged;
    Binding binding;
    SharedHostService service;
};

// Words: "handoff-id", "handoff-binding", "handoff-package-binding", "handoff-service-changed" and
// those of the steps.
Result<ApplyContext> open_apply_entry(std::string_view transaction_id);

// The whole task: the parent's end, the client's end when given, then open_apply_entry.
Result<ApplyContext> run_apply_entry(std::string_view transaction_id, ClientIdentity parent,
                                     std::optional<ClientIdentity> client);

} // namespace vesk
