#include "vesk_update_staging.h"

#include "platform/files.h"
#include "vesk_update_build_values.h"
#include "vesk_update_dacl.h"
#include "vesk_update_envelope.h"
#include "vesk_update_package.h"

#include <set>
#include <vector>

namespace vesk {
namespace {

struct VerifiedPackage {
    Manifest manifest;
    PackageArchive archive;
    ExpectedTree tree;
};

Result<VerifiedPackage> verify_package(std::string_view envelope_text, std::string_view archive_path,
                                       std::string_view installed_version) {
    const auto key = decode_trust_key(trust_key_text());
    if (!key)
        return key.error();
    const auto now = current_unix_time();
    if (!now)
        return now.error();
    auto manifest = verify_manifest(envelope_text, *key, *now, installed_version);
    if (!manifest)
        return manifest.error();
    auto archive = open_archive(archive_path, *manifest);
    if (!archive)
        return archive.error();
    auto tree = build_package_tree(archive->reader, archive->files, archive->sums);
    if (!tree)
        return tree.error();
    return VerifiedPackage{std::move(*manifest), std::move(*archive), std::move(*tree)};
}

// Copies the entry's content into the new file, taking at most one byte more than declared.
Result<void> write_entry(const ZipReader& reader, const ArchiveFile& file, const platform::FileHandle& out,
                         std::vector<char>& buffer) {
    auto entry = reader.open_entry(file.index);
    if (!entry)
        return ErrorWord("archive-entry");
    std::uint64_t count = 0;
    while (count <= file.size) {
        const std::uint64_t want = std::min<std::uint64_t>(buffer.size(), file.size + 1 - count);
        const std::int64_t n = entry->read(buffer.data(), want);
        if (n < 0)
            return entry->failed_on_size() ? ErrorWord("archive-size") : ErrorWord("stage-write");
        if (n == 0)
            break;
        if (!platform::write_all(out, std::string_view(buffer.data(), static_cast<std::size_t>(n)))) {
            return ErrorWord("stage-write");
        }
        count += static_cast<std::uint64_t>(n);
    }
    if (count != file.size)
        return ErrorWord("archive-size");
    if (!platform::flush(out))
        return ErrorWord("stage-write");
    return {};
}

} // namespace

Result<StagedPackage> prepare_package(std::string_view envelope_text, std::string_view archive_path,
                                      const PrivateDirectory& transaction,
                                      std::string_view installed_version) {
    auto package = verify_package(envelope_text, archive_path, installed_version);
    if (!package)
        return package.error();
    auto staged = create_private_subdirectory(join_path(transaction.path(), staged_directory_name));
    if (!staged)
        return staged.error();
    const auto descriptor = security_descriptor_from_sddl(private_sddl);
    if (!descriptor)
        return ErrorWord("stage-directory");

    const PackageArchive& archive = package->archive;
    std::set<std::string> folders; // created below "staged" so far
    std::vector<char> buffer(hash_buffer_size);
    for (const auto& [relative, file] : archive.files) {
        const std::size_t last_slash = relative.rfind('/');
        if (relative.empty() || last_slash == relative.size() - 1)
            return ErrorWord("stage-path");
        for (std::size_t slash = relative.find('/'); slash != std::string::npos;
             slash = relative.find('/', slash + 1)) {
            const std::string folder = relative.substr(0, slash);
            if (folders.count(folder) != 0)
                continue;
            if (!platform::create_directory(join_tree_path(staged->path(), folder), *descriptor)) {
                return ErrorWord("stage-directory");
            }
            folders.insert(folder);
        }
        const std::string destination = join_tree_path(staged->path(), relative);
        {
            auto out = platform::open_file(destination, {platform::Access::Write, platform::Share::None,
                                                         platform::Disposition::CreateNew});
            if (!out)
                return ErrorWord("stage-file");
            if (auto written = write_entry(archive.reader, file, *out, buffer); !written) {
                return written.error();
            }
        }
        const auto listed = archive.sums.find(relative);
        if (listed == archive.sums.end())
            continue; // the sums file itself
        auto in = platform::open_file(destination, {platform::Access::Read, platform::Share::Read,
                                                    platform::Disposition::OpenExisting});
        if (!in)
            return ErrorWord("stage-file");
        const auto hashed = hash_file_bounded(*in, file.size);
        if (!hashed)
            return hashed.error();
        if (hashed->count != file.size || hashed->sha256 != listed->second) {
            return ErrorWord("package-hash");
        }
    }
    return StagedPackage{std::move(*staged), std::move(package->tree), std::move(package->manifest.version),
                         std::move(package->manifest.sha256)};
}

Result<StagedPackage> verify_staged_package(std::string_view envelope_text, std::string_view archive_path,
                                            const PrivateDirectory& transaction,
                                            std::string_view old_version) {
    auto package = verify_package(envelope_text, archive_path, old_version);
    if (!package)
        return package.error();
    auto staged = open_private_directory(join_path(transaction.path(), staged_directory_name));
    if (!staged)
        return staged.error();
    if (auto verified = verify_tree(staged->path(), package->tree); !verified) {
        return verified.error();
    }
    return StagedPackage{std::move(*staged), std::move(package->tree), std::move(package->manifest.version),
                         std::move(package->manifest.sha256)};
}

} // namespace vesk
