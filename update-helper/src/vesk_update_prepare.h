// The prepare worker: the signed update verified again, a new transaction created from it, the
// package staged, the journal started in Prepared and the helper copy placed in it.
#pragma once

#include "vesk_update_error.h"
#include "vesk_update_handoff.h"
#include "vesk_update_health.h"
#include "vesk_update_service.h"

#include <string>
#include <string_view>

namespace vesk {

// Returns the new transaction's id. The shared session barrier is held from the workspace
// root's opening to the end and released before the worker returns, as are the sources.
Result<std::string> prepare_update(std::string_view installed_version, std::string_view host_executable,
                                   const HostService& service, const HealthReport& report,
                                   LocalSources sources);

} // namespace vesk
