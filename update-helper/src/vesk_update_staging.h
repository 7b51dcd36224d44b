// Staging: a verified package written into the transaction's private "staged" directory, and the
// proof, before it is applied, that the staged tree is still what the signed manifest describes.
#pragma once

#include "vesk_update_error.h"
#include "vesk_update_tree.h"
#include "vesk_update_workspace.h"

#include <string>
#include <string_view>

namespace vesk {

inline constexpr char staged_directory_name[] = "staged";

struct StagedPackage {
    PrivateDirectory directory; // the open "staged" directory
    ExpectedTree tree;          // the package tree, as built from the archive
    std::string version;        // the manifest's "version"
    std::string sha256;         // the manifest's "sha256": the archive's digest
};

// Verifies the envelope and the transaction's archive copy and writes every package file into a
// new "staged" directory of transaction, re-hashing each written file. A failure leaves what was
// written in place for the transaction's owner to deal with.
Result<StagedPackage> prepare_package(std::string_view envelope_text, std::string_view archive_path,
                                      const PrivateDirectory& transaction,
                                      std::string_view installed_version);

// Repeats the envelope and archive checks (the validity window must still hold) and proves that
// "staged" holds exactly the package tree.
Result<StagedPackage> verify_staged_package(std::string_view envelope_text, std::string_view archive_path,
                                            const PrivateDirectory& transaction,
                                            std::string_view old_version);

} // namespace vesk
