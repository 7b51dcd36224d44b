/*
 * Turns a signed envelope and an archive into a new transaction with its journal in Prepared and
 * its helper bundle built. The service process, the manifest, the sessions registry and the
 * pending recoveries must all pass before the transaction directory is created. Staging then works
 * from the archive copy inside that directory, and the binding made from the staged package is
 * what the transaction is locked with. The first step that fails ends the run with its error word.
 */
#include "vesk_update_prepare.h"

#include "platform/files.h"
#include "vesk_update_barrier.h"
#include "vesk_update_build_values.h"
#include "vesk_update_envelope.h"
#include "vesk_update_helper_bundle.h"
#include "vesk_update_hex.h"
#include "vesk_update_journal.h"
#include "vesk_update_random.h"
#include "vesk_update_service_binding.h"
#include "vesk_update_staging.h"
#include "vesk_update_transaction.h"
#include "vesk_update_unicode.h"

namespace vesk {

Result<std::string> prepare_update(std::string_view installed_version, std::string_view host_executable,
                                   const HostService& service, const HealthReport& report,
                                   LocalSources sources) {
    const auto process = query_service_process(service);
    if (!process)
        return process.error();
    if (auto same = check_host_process(report, process->process_id, process->executable, installed_version);
        !same)
        return same.error();
    const auto envelope = read_envelope_file(sources.envelope.path);
    if (!envelope)
        return envelope.error();
    const auto key = decode_trust_key(trust_key_text());
    if (!key)
        return ErrorWord("trust-key");
    const auto seconds = current_unix_time();
    if (!seconds)
        return seconds.error();
    const auto manifest = verify_manifest(*envelope, *key, *seconds, installed_version);
    if (!manifest)
        return manifest.error();

    const auto root = open_workspace_root();
    if (!root)
        return root.error();
    const auto barrier = acquire_session_barrier(root->path(), false);
    if (!barrier)
        return barrier.error();
    // The path goes into the identity here and into the binding later, so text that does not
    // decode as UTF-8 is refused before either is built.
    if (!utf8_code_points(host_executable))
        return ErrorWord("sessions-image");
    const Identity identity{std::string(host_service_name()), std::string(host_executable)};
    if (auto registry = require_sessions_registry(root->path(), identity); !registry)
        return registry.error();
    if (auto pending = check_pending_recoveries(*root, std::nullopt); !pending)
        return pending.error();

    // Sixteen random bytes give 32 hex digits, the length that recover_worker and read_receipt
    // demand of a transaction id.
    const std::string id = hex_string(random_bytes(16));
    const auto directory = create_transaction_directory(*root, id);
    if (!directory)
        return directory.error();
    const std::string archive_copy = join_path(directory->path(), "original.zip");
    // The expected size and digest come from the verified manifest, not from the archive itself.
    if (auto copied = write_handoff(sources.archive.path, archive_copy, manifest->size, manifest->sha256);
        !copied)
        return copied.error();
    {
        // CreateNew refuses an envelope.json that exists already, and the block closes the
        // unshared handle before the package is staged.
        auto file = platform::open_file(
            join_path(directory->path(), "envelope.json"),
            {platform::Access::Write, platform::Share::None, platform::Disposition::CreateNew});
        if (!file || !platform::write_all(*file, *envelope) || !platform::flush(*file))
            return ErrorWord("handoff-write");
    }
    const auto staged = prepare_package(*envelope, archive_copy, *directory, installed_version);
    if (!staged)
        return staged.error();

    if (!utf8_code_points(host_executable))
        return ErrorWord("service-image");
    // The digest and the new version are those of the staged package; the old version and the
    // executable are the caller's.
    const Binding binding{id,
                          std::string(host_service_name()),
                          std::string(host_executable),
                          staged->sha256,
                          std::string(installed_version),
                          staged->version,
                          service.running()};
    if (auto same = check_service_identity(service, binding); !same)
        return same.error();
    const auto transaction = lock_transaction(directory->path(), binding);
    if (!transaction)
        return transaction.error();
    if (auto started = journal_transition(*transaction, Phase::Prepared); !started)
        return started.error();
    if (auto bundle = build_helper_bundle(*directory, *transaction, *staged); !bundle)
        return bundle.error();
    // Staging and building take time, so the reported processes are checked once more before the
    // id is handed out.
    if (auto alive = check_health_processes(report); !alive)
        return alive.error();
    return id;
}

} // namespace vesk
