// The host service against a transaction's Binding: proving that the opened service is the one
// the transaction was made for, and opening it again for a rollback.
#pragma once

#include "vesk_update_binding.h"
#include "vesk_update_error.h"
#include "vesk_update_service.h"
#include "vesk_update_transaction.h"

namespace vesk {

// Configuration check; then the snapshot's command must yield the Binding's executable (both
// canonical) and the names must agree. Words: the configuration check's, "service-command", the
// service command rule's, "service-identity".
Result<void> check_service_identity(const HostService& service, const Binding& binding);

struct RollbackService {
    SharedHostService service;
    bool was_running = false;
};

// For a journal in RollingBack or RecoveryRequired: opens the Binding's service against the
// executable its command line implies. Words: the journal's, the service command rule's and
// open_host_service's.
Result<RollbackService> open_service_for_rollback(const Transaction& transaction);

} // namespace vesk
