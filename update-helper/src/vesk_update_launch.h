// The launch worker: the prepared transaction moved to Quiescing under the exclusive session
// barrier, the boot recovery task registered, a receipt published and the helper copy started.
#pragma once

#include "vesk_update_error.h"
#include "vesk_update_helper_bundle.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace vesk {

// The started copy's process id. A failure after Quiescing rolls the journal back to RolledBack
// and publishes that receipt before the word is returned.
Result<std::uint32_t> launch_update(std::string_view transaction_id, std::optional<ClientIdentity> client);

} // namespace vesk
