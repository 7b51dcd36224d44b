// The "package-tree.json" cache of a transaction: written once in Activating, then only read.
#include "vesk_update_plain_file.h"
#include "vesk_update_tree.h"

#include "platform/files.h"
#include "vesk_update_journal.h"
#include "vesk_update_json.h"
#include "vesk_update_transaction.h"

namespace vesk {
namespace {

// Stored in the cache and also covered by its checksum. Raising it makes read_package_tree refuse
// caches written under the old number.
constexpr std::uint32_t inventory_schema = 1;

} // namespace

// The writer and the reader both call this, so the order of the three values is part of the
// format: changing it invalidates existing caches.
Result<std::string> package_tree_checksum(const Binding& binding, const ExpectedTree& tree) {
    try {
        const Json values[] = {Json(inventory_schema), serialize_binding(binding), expected_tree_json(tree)};
        return record_checksum(values);
    } catch (const nlohmann::json::exception&) {
        return ErrorWord("tree-cache-format");
    }
}

Result<void> cache_package_tree(const Transaction& transaction, const ExpectedTree& installed) {
    // The phase gate comes first, and the binding written below is the one from this journal
    // record.
    const auto record = require_journal_phase(transaction, JournalStep::WritePackageTreeCache);
    if (!record)
        return record.error();
    if (auto valid = validate_expected_tree(installed); !valid)
        return valid.error();
    const auto checksum = package_tree_checksum(record->binding, installed);
    if (!checksum)
        return checksum.error();
    std::string text;
    try {
        Json j;
        j["schema"] = inventory_schema;
        j["binding"] = serialize_binding(record->binding);
        j["expected"] = expected_tree_json(installed);
        j["checksum"] = *checksum;
        text = write_json(j);
    } catch (const nlohmann::json::exception&) {
        return ErrorWord("tree-cache-format");
    }
    // Checked before the file is created, so a tree that is too large leaves no cache file behind
    // that the reader would refuse.
    if (text.size() > max_inventory_record_size)
        return ErrorWord("tree-cache-size");

    // CreateNew never replaces a file, so an existing cache stays as it is and is compared
    // instead.
    auto file = platform::open_file(
        transaction.file(package_tree_file_name),
        {platform::Access::Write, platform::Share::None, platform::Disposition::CreateNew});
    if (!file) {
        if (file.error() != platform::SysError::AlreadyExists)
            return ErrorWord("tree-cache-create");
        // Written by an earlier run of this transaction: it may only confirm the same tree.
        const auto cached = read_package_tree(transaction);
        if (!cached)
            return cached.error();
        if (!(*cached == installed))
            return ErrorWord("tree-cache-conflict");
        return {};
    }
    // The contents are flushed before the directory entry, so the entry is not made durable ahead
    // of the data it names.
    if (!platform::write_all(*file, text) || !platform::flush(*file)) {
        return ErrorWord("tree-cache-write");
    }
    // Recovery after the forward swap reads it: its entry is made durable before the swap is.
    if (!platform::flush(transaction.directory()))
        return ErrorWord("tree-cache-write");
    return {};
}

Result<ExpectedTree> read_package_tree(const Transaction& transaction) {
    const auto record = require_journal_phase(transaction, JournalStep::ReadPackageTreeCache);
    if (!record)
        return record.error();
    const auto file =
        open_plain_file(transaction.file(package_tree_file_name), max_inventory_record_size,
                        {"tree-cache-open", "tree-cache-stat", "tree-cache-file", "tree-cache-size"});
    if (!file)
        return file.error();
    // Asks for one byte more than the limit, so a file that has grown since the size check shows
    // up: 4194304 bytes pass, 4194305 do not.
    const auto text = platform::read_up_to(file->handle, max_inventory_record_size + 1);
    if (!text)
        return ErrorWord("tree-cache-read");
    if (text->size() > max_inventory_record_size)
        return ErrorWord("tree-cache-size");

    const auto json = parse_json_strict(*text);
    if (!json)
        return ErrorWord("tree-cache-format");
    const auto values = record_values(*json, {"schema", "binding", "expected", "checksum"});
    if (!values)
        return ErrorWord("tree-cache-format");
    const auto schema = json_unsigned<std::uint32_t>((*values)[0]);
    const auto binding = deserialize_binding((*values)[1]);
    auto tree = expected_tree_from_json((*values)[2]);
    const auto checksum = json_string((*values)[3]);
    // The four values are converted first and judged together, so a wrong type in one of them
    // gives a single word.
    if (!schema || !binding || !tree || !checksum)
        return ErrorWord("tree-cache-format");
    // Compared with the binding of the journal, not just with the file's own checksum, so a
    // well-formed cache of another transaction is refused.
    if (*schema != inventory_schema || !binding_equals(*binding, record->binding)) {
        return ErrorWord("tree-cache-binding");
    }
    if (auto valid = validate_expected_tree(*tree); !valid)
        return valid.error();
    // Recomputed from the parsed values and not from the file's bytes, so it covers what the
    // caller will receive. The journal's binding can stand in for the stored one, as they were
    // found equal above.
    const auto expected_checksum = package_tree_checksum(record->binding, *tree);
    if (!expected_checksum)
        return expected_checksum.error();
    if (*expected_checksum != *checksum)
        return ErrorWord("tree-cache-checksum");
    return std::move(*tree);
}

} // namespace vesk
