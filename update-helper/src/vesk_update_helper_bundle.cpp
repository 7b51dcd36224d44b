/*
 * Makes a transaction's private copy of the helper program, records it, and checks it again before
 * handing out its path or starting it. build_helper_bundle takes the program from the verified
 * staged package, copies it and writes the inventory last; open_helper_bundle goes the other way,
 * from the inventory to the verified directory. Both tie the bundle to the Binding in the journal,
 * so the journal must exist first. The remaining entry points take a HelperBundle and repeat
 * verify_tree, because the files may have changed since it was built or opened.
 */
#include "vesk_update_helper_bundle.h"

#include "platform/files.h"
#include "platform/processes.h"
#include "vesk_update_build_values.h"
#include "vesk_update_file_chunks.h"
#include "vesk_update_journal.h"
#include "vesk_update_json.h"
#include "vesk_update_paths.h"
#include "vesk_update_plain_file.h"
#include "vesk_update_process_identity.h"
#include "vesk_update_sha256.h"
#include "vesk_update_transaction.h"
#include "vesk_update_unicode.h"

namespace vesk {
namespace {

// Three facts have to agree: the directory belongs to the transaction, it lies directly under the
// workspace root, and its name carries the journal's id. For the id "ab12" the last component must
// be exactly "txn-ab12", compared with case.
Result<void> check_bundle_directory(std::string_view directory, const Transaction& transaction,
                                    const Binding& binding) {
    if (auto own = check_transaction_directory(transaction, directory); !own)
        return own.error();
    const auto root = open_workspace_root();
    if (!root)
        return root.error();
    const auto parent = parent_path(directory);
    if (!parent || !paths_equal(*parent, root->path()))
        return ErrorWord("helper-workspace");
    const std::string_view name = last_component(directory);
    if (!utf8_code_points(name) || name != "txn-" + binding.transaction_id)
        return ErrorWord("helper-workspace");
    return {};
}

// Hashes the bytes on their way from source to target, so the result speaks for what was actually
// read during this copy and not for an earlier look at the source.
Result<void> copy_helper_program(const std::string& source, const std::string& target,
                                 const ExpectedTree& tree) {
    // Guarantees exactly one entry, without which taking begin() on the next line would be
    // undefined for an empty tree.
    if (auto valid = check_helper_tree(tree); !valid)
        return valid.error();
    const TreeFile& expected = tree.files.begin()->second;
    auto from =
        open_plain_file(source, std::nullopt, {"helper-source", "helper-file", "helper-file", "helper-file"});
    if (!from)
        return from.error();
    // CreateNew refuses a target that already exists, so a leftover file is never overwritten or
    // reused.
    auto to = platform::open_file(
        target, {platform::Access::Write, platform::Share::None, platform::Disposition::CreateNew});
    if (!to)
        return ErrorWord("helper-target");
    Sha256 sha;
    bool written = true;
    const ChunkResult copied = read_chunks(from->handle, expected.size, [&](std::string_view chunk) {
        sha.update(chunk.data(), chunk.size());
        written = static_cast<bool>(platform::write_all(*to, chunk));
        return written;
    });
    if (copied.stop == ChunkStop::ReadFailed)
        return ErrorWord("helper-read");
    // The expected size is the read limit. With 1000 bytes expected, a longer source ends here,
    // and a shorter one is caught by the count comparison below.
    if (copied.stop == ChunkStop::OverLimit)
        return ErrorWord("helper-hash");
    // Must come before the count and hash test: a write that fails midway also leaves the count
    // short, and would then be reported as a hash mismatch.
    if (!written)
        return ErrorWord("helper-write");
    if (copied.count != expected.size || sha.hex() != expected.sha256)
        return ErrorWord("helper-hash");
    if (!platform::flush(*to))
        return ErrorWord("helper-write");
    return {};
}

// The member names must match the list open_helper_bundle asks for. JSON exceptions are turned
// into an error word here, so callers only deal with Result.
Result<std::string> write_inventory(const HelperInventory& inventory) {
    try {
        Json j;
        j["schema"] = inventory.schema;
        j["binding"] = serialize_binding(inventory.binding);
        j["expected"] = expected_tree_json(inventory.expected);
        j["checksum"] = inventory.checksum;
        return write_json(j);
    } catch (const nlohmann::json::exception&) {
        return ErrorWord("helper-inventory");
    }
}

// The running program's own executable, as the system reports it.
Result<std::string> own_executable() {
    const auto self = platform::open_process(platform::current_process_id());
    if (!self)
        return ErrorWord("helper-parent");
    auto image = platform::process_image_path(*self);
    if (!image)
        return ErrorWord("helper-parent");
    return std::move(*image);
}

std::string program_path(const HelperBundle& bundle) {
    return join_path(bundle.directory.path(), helper_program_name);
}

} // namespace

// The checksum member is left out because it cannot cover itself. With schema 1 the hashed text
// begins "[1,". The arguments are JSON values instead of the parsed structures so that the reader
// can hash the members it found in the file.
Result<std::string> inventory_checksum(const Json& schema, const Json& binding, const Json& expected) {
    try {
        return sha256_hex("[" + write_json(schema) + "," + write_json(binding) + "," + write_json(expected) +
                          "]");
    } catch (const nlohmann::json::exception&) {
        return ErrorWord("helper-inventory");
    }
}

Result<void> check_helper_tree(const ExpectedTree& tree) {
    if (auto valid = validate_expected_tree(tree); !valid)
        return valid.error();
    // Tested before begin() is dereferenced; an empty tree ends here.
    if (tree.files.size() != 1 || !tree.directories.empty())
        return ErrorWord("helper-inventory");
    const auto& [path, file] = *tree.files.begin();
    // Both ends of the range are inclusive: 1 and 67108864 bytes pass, 0 and 67108865 do not.
    if (path != helper_program_name || file.size == 0 || file.size > max_helper_program_size)
        return ErrorWord("helper-inventory");
    return {};
}

// Everything up to create_helper_directory only checks, so a refusal there leaves no helper
// directory behind. After that the order is copy, flush, verify, then inventory: a run that stops
// before the last step leaves no inventory, and open_helper_bundle will not accept the directory
// without one.
Result<HelperBundle> build_helper_bundle(const PrivateDirectory& transaction_directory,
                                         const Transaction& transaction, const StagedPackage& staged) {
    const auto record = require_journal_phase(transaction, JournalStep::BuildHelperBundle);
    if (!record)
        return record.error();
    const Binding& binding = record->binding;
    if (auto own = check_bundle_directory(transaction_directory.path(), transaction, binding); !own)
        return own.error();
    // Ties the staged package to the journal: both the version and the package hash must be those
    // the transaction was recorded with.
    if (staged.version != binding.new_version || staged.sha256 != binding.package_sha256)
        return ErrorWord("helper-package-binding");
    const std::string& staged_root = staged.directory.path();
    const auto staged_parent = parent_path(staged_root);
    if (!staged_parent)
        return ErrorWord("helper-workspace");
    // The staged directory must sit inside the transaction's own directory, and below its name
    // must be the fixed one, so a package staged for another transaction is not picked up.
    if (auto own = check_transaction_directory(transaction, *staged_parent); !own)
        return own.error();
    const std::string_view staged_name = last_component(staged_root);
    if (!utf8_code_points(staged_name) || staged_name != staged_directory_name)
        return ErrorWord("helper-workspace");
    if (auto verified = verify_tree(staged_root, staged.tree); !verified)
        return verified.error();
    const auto source = staged.tree.files.find(helper_program_name);
    if (source == staged.tree.files.end())
        return ErrorWord("helper-package-missing");
    // A tree of one entry, carrying over the size and hash from the staged tree. The copy is
    // therefore measured against the package's record, not against values taken from the copy
    // itself.
    ExpectedTree tree;
    tree.files.emplace(helper_program_name, source->second);
    if (auto valid = check_helper_tree(tree); !valid)
        return valid.error();

    auto directory = create_helper_directory(transaction_directory);
    if (!directory)
        return directory.error();
    if (auto copied = copy_helper_program(join_path(staged_root, helper_program_name),
                                          join_path(directory->path(), helper_program_name), tree);
        !copied) {
        return copied.error();
    }
    // The boot task starts this copy: its entry must survive a power loss.
    if (!platform::flush_folder(directory->path()))
        return ErrorWord("helper-write");
    // copy_helper_program hashed the bytes it passed on; this checks what now lies in the
    // directory, including that nothing else is in it.
    if (auto verified = verify_tree(directory->path(), tree); !verified)
        return verified.error();

    // The checksum starts empty and is filled in below from the inventory's own members. The tree
    // is moved from here, so later code must use inventory.expected.
    HelperInventory inventory{helper_inventory_schema, binding, std::move(tree), {}};
    auto checksum = inventory_checksum(Json(inventory.schema), serialize_binding(inventory.binding),
                                       expected_tree_json(inventory.expected));
    if (!checksum)
        return checksum.error();
    inventory.checksum = std::move(*checksum);
    const auto text = write_inventory(inventory);
    if (!text)
        return text.error();
    // CreateNew again: when an inventory already exists, the build fails with
    // "helper-inventory-write" instead of replacing it.
    auto file = platform::open_file(
        transaction_directory.path() + "\\" + helper_inventory_file_name,
        {platform::Access::Write, platform::Share::None, platform::Disposition::CreateNew});
    if (!file || !platform::write_all(*file, *text) || !platform::flush(*file))
        return ErrorWord("helper-inventory-write");
    return HelperBundle{std::move(inventory), std::move(*directory)};
}

// Works from the journal outwards: the directory is matched to the journal's Binding, then the
// inventory to the same Binding, and only an accepted inventory decides what the helper directory
// must contain.
Result<HelperBundle> open_helper_bundle(const PrivateDirectory& transaction_directory,
                                        const Transaction& transaction) {
    const auto journal = read_journal(transaction);
    if (!journal)
        return journal.error();
    if (!*journal)
        return ErrorWord("journal-missing");
    const Binding& binding = (*journal)->binding;
    if (auto own = check_bundle_directory(transaction_directory.path(), transaction, binding); !own)
        return own.error();
    const auto file =
        open_plain_file(join_path(transaction_directory.path(), helper_inventory_file_name), std::nullopt,
                        {"helper-inventory-read", "helper-file", "helper-file", "helper-inventory"});
    if (!file)
        return file.error();
    // Permissions are checked on the handle the text is then read from, so both concern the same
    // file even if the name is pointed elsewhere meanwhile.
    if (auto permitted = check_tree_permissions(file->handle); !permitted)
        return permitted.error();
    // Asks for one byte more than allowed, which tells a full file from an oversized one: 16384
    // bytes pass, while a larger file yields 16385 and is refused.
    const auto text = platform::read_up_to(file->handle, max_helper_inventory_size + 1);
    if (!text)
        return ErrorWord("helper-inventory-read");
    if (text->size() > max_helper_inventory_size)
        return ErrorWord("helper-inventory");

    const auto json = parse_json_strict(*text);
    // The values come back in the order of the names given, so v[0] is the schema and v[3] the
    // checksum. Reordering the list means changing the indexes below.
    const auto values =
        json ? record_values(*json, {"schema", "binding", "expected", "checksum"}) : std::nullopt;
    if (!values)
        return ErrorWord("helper-inventory");
    const auto& v = *values;
    const auto schema = json_unsigned<std::uint32_t>(v[0]);
    auto inventory_binding = deserialize_binding(v[1]);
    auto tree = expected_tree_from_json(v[2]);
    auto checksum = json_string(v[3]);
    if (!schema || !inventory_binding || !tree || !checksum)
        return ErrorWord("helper-inventory");

    // A well-formed inventory that belongs to a different transaction stops here, before its
    // checksum is looked at.
    if (*schema != helper_inventory_schema || !binding_equals(*inventory_binding, binding))
        return ErrorWord("helper-inventory-binding");
    // Hashes the values as parsed, not the converted structures, so the outcome does not depend on
    // how serialize_binding or expected_tree_json would write them out again.
    const auto expected_checksum = inventory_checksum(v[0], v[1], v[2]);
    if (!expected_checksum)
        return expected_checksum.error();
    if (*expected_checksum != *checksum)
        return ErrorWord("helper-inventory-binding");
    // A matching checksum says only that the members belong together; the tree must still describe
    // a single helper program of permitted size.
    if (auto valid = check_helper_tree(*tree); !valid)
        return valid.error();

    auto directory = open_private_directory(join_path(transaction_directory.path(), helper_directory_name));
    if (!directory)
        return directory.error();
    if (auto verified = verify_tree(directory->path(), *tree); !verified)
        return verified.error();
    HelperInventory inventory{*schema, std::move(*inventory_binding), std::move(*tree), std::move(*checksum)};
    return HelperBundle{std::move(inventory), std::move(*directory)};
}

// Reads the journal again, since its Binding may differ from the one this bundle was opened or
// built under. The result is a plain path, so the verification holds for the moment of the call;
// ask again before a later use.
Result<std::string> bundle_helper_path(const HelperBundle& bundle, const Transaction& transaction) {
    const auto journal = read_journal(transaction);
    if (!journal)
        return journal.error();
    if (!*journal)
        return ErrorWord("journal-missing");
    if (!binding_equals((*journal)->binding, bundle.inventory.binding))
        return ErrorWord("helper-inventory-binding");
    if (auto verified = verify_tree(bundle.directory.path(), bundle.inventory.expected); !verified)
        return verified.error();
    return program_path(bundle);
}

// Confirms that the process calling it runs from the bundle's copy, and not from the installed
// program or another file with the same content.
Result<void> check_running_copy(const HelperBundle& bundle) {
    if (auto verified = verify_tree(bundle.directory.path(), bundle.inventory.expected); !verified)
        return verified.error();
    const auto own = own_executable();
    if (!own)
        return ErrorWord("helper-entry");
    // Both paths are resolved to their canonical form first, so two spellings of the same file
    // compare equal.
    const auto own_final = resolve_canonical(*own, "helper-entry");
    if (!own_final)
        return own_final.error();
    const auto copy_final = resolve_canonical(program_path(bundle), "helper-entry");
    if (!copy_final)
        return copy_final.error();
    if (!paths_equal(*own_final, *copy_final))
        return ErrorWord("helper-entry");
    // The version built into the running program must be the one the transaction moves to: with a
    // new_version of 2.1.0, a helper that reports 2.0.0 is refused.
    if (bundle.inventory.binding.new_version != helper_version())
        return ErrorWord("helper-entry");
    return {};
}

Result<platform::StartedProcess> launch_helper_copy(const HelperBundle& bundle,
                                                    std::optional<ClientIdentity> client) {
    if (auto verified = verify_tree(bundle.directory.path(), bundle.inventory.expected); !verified)
        return verified.error();
    const auto own = own_executable();
    if (!own)
        return own.error();
    // Supplies the start time that goes with the id. Windows reuses process ids, so the id alone
    // would not identify this process to the copy later.
    const auto self = open_checked_process(platform::current_process_id(), *own);
    if (!self)
        return self.error();
    // The arguments are positional. For transaction "ab12" and a launcher with id 400 and start
    // time 9000 they are "--apply ab12 400 9000"; a client adds its own id and start time at the
    // end, giving six instead of four.
    std::vector<std::string> arguments = {"--apply", bundle.inventory.binding.transaction_id,
                                          std::to_string(self->process_id), std::to_string(self->started)};
    if (client) {
        arguments.push_back(std::to_string(client->process_id));
        arguments.push_back(std::to_string(client->process_start));
    }
    auto started = platform::start_process({.program = program_path(bundle),
                                            .arguments = std::move(arguments),
                                            .working_directory = bundle.directory.path(),
                                            .input = platform::StreamMode::Inherit,
                                            .output = platform::StreamMode::Inherit,
                                            .error = platform::StreamMode::Inherit});
    if (!started)
        return ErrorWord("helper-launch");
    return std::move(*started);
}

} // namespace vesk
