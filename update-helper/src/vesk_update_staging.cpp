#include "vesk_update_staging.h"

#include "platform/files.h"
#include "platform/security.h"
#include "vesk_update_build_values.h"
#include "vesk_update_dacl.h"
#include "vesk_update_entry_prefetch.h"
#include "vesk_update_envelope.h"
#include "vesk_update_package.h"

#include <atomic>
#include <functional>
#include <set>
#include <span>
#include <system_error>
#include <thread>
#include <utility>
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

// Copies the entry's content into the new file: inflated whole in one call when it fits buffer,
// else (and to find the word of an entry that fails so) streamed, taking at most one byte more than
// declared.
Result<void> write_entry(const ZipReader& reader, const ArchiveFile& file, const platform::FileHandle& out,
                         std::vector<char>& buffer) {
    if (file.size <= buffer.size() &&
        reader.read_whole(file.index, std::span<char>(buffer.data(), static_cast<std::size_t>(file.size)))) {
        if (!platform::write_all(out, std::string_view(buffer.data(), static_cast<std::size_t>(file.size))))
            return ErrorWord("stage-write");
        return {};
    }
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
    return {};
}

// Writes bytes in steps of 1 MiB: one write of many megabytes is several times slower here, as
// the kernel throttles a writer that dirties that much memory at once.
bool write_in_steps(const platform::FileHandle& out, std::string_view bytes) {
    constexpr std::size_t step = 1048576;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        if (!platform::write_all(out, bytes.substr(at, step)))
            return false;
    }
    return true;
}

// Runs work on the calling thread and on up to extra more threads, every one joined before it
// returns. A thread that cannot be started leaves its share to the others.
void run_in_parallel(std::size_t extra, const std::function<void()>& work) {
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < extra; ++i) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
}

// Written staged files whose flush to disk is still due. Each started its write to disk when it
// was written; flushing many at once, on a few threads, lets the file system serve them with a
// few journal commits and disk cache flushes instead of one each. A batch is flushed before any
// later step's failure is reported, and every flush failure gives the same word, so the first
// failing step is the one a flush right after each write would meet.
class PendingFlushes {
public:
    Result<void> add(std::string path) {
        m_paths.push_back(std::move(path));
        return m_paths.size() < batch_size ? Result<void>() : flush_all();
    }

    Result<void> flush_all() {
        const std::vector<std::string> paths = std::exchange(m_paths, {});
        std::atomic<std::size_t> next = 0;
        std::atomic<bool> failed = false;
        run_in_parallel(flush_threads, [&] {
            for (std::size_t i = next++; i < paths.size(); i = next++) {
                try {
                    // Written and closed already, so that it could be opened again for hashing.
                    // A flush through a new handle still reports a write that failed on the way.
                    const auto file =
                        platform::open_file(paths[i], {platform::Access::Write, platform::Share::None,
                                                       platform::Disposition::OpenExisting});
                    if (!file || !platform::flush(*file))
                        failed = true;
                } catch (const std::exception&) {
                    failed = true;
                }
            }
        });
        if (failed)
            return ErrorWord("stage-write");
        return {};
    }

private:
    // Bounds the paths kept; a batch this large still shares its commits.
    static constexpr std::size_t batch_size = 256;
    // Flushes mostly wait on the disk; more than a few at once gain little.
    static constexpr std::size_t flush_threads = 7;
    std::vector<std::string> m_paths;
};

// Every step for one package file but its flush, which joins pending.
Result<void> stage_file(const PackageArchive& archive, const std::string& relative, const ArchiveFile& file,
                        const PrivateDirectory& staged, const platform::SecurityDescriptor& descriptor,
                        std::set<std::string>& folders, std::vector<char>& buffer, EntryPrefetch& prefetch,
                        PendingFlushes& pending) {
    const std::size_t last_slash = relative.rfind('/');
    if (relative.empty() || last_slash == relative.size() - 1)
        return ErrorWord("stage-path");
    for (std::size_t slash = relative.find('/'); slash != std::string::npos;
         slash = relative.find('/', slash + 1)) {
        const std::string folder = relative.substr(0, slash);
        if (folders.count(folder) != 0)
            continue;
        if (!platform::create_directory(join_tree_path(staged.path(), folder), descriptor)) {
            return ErrorWord("stage-directory");
        }
        folders.insert(folder);
    }
    const std::string destination = join_tree_path(staged.path(), relative);
    {
        auto out = platform::open_file(
            destination, {platform::Access::Write, platform::Share::None, platform::Disposition::CreateNew});
        if (!out)
            return ErrorWord("stage-file");
        if (const auto whole = prefetch.take(file.index)) {
            if (!write_in_steps(*out, whole->bytes()))
                return ErrorWord("stage-write");
        } else if (auto written = write_entry(archive.reader, file, *out, buffer); !written) {
            return written.error();
        }
        platform::start_flush(*out);
    }
    if (auto flushed = pending.add(destination); !flushed)
        return flushed.error();
    const auto listed = archive.sums.find(relative);
    if (listed == archive.sums.end())
        return {}; // the sums file itself
    auto in = platform::open_file(
        destination, {platform::Access::Read, platform::Share::Read, platform::Disposition::OpenExisting});
    if (!in)
        return ErrorWord("stage-file");
    const auto hashed = hash_file_bounded(*in, file.size);
    if (!hashed)
        return hashed.error();
    if (hashed->count != file.size || hashed->sha256 != listed->second) {
        return ErrorWord("package-hash");
    }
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

    std::set<std::string> folders; // created below "staged" so far
    std::vector<char> buffer(hash_buffer_size);
    PendingFlushes pending;
    EntryPrefetch prefetch(package->archive.file.native(), package->manifest.size, package->archive.files);
    for (const auto& [relative, file] : package->archive.files) {
        if (auto written = stage_file(package->archive, relative, file, *staged, *descriptor, folders, buffer,
                                      prefetch, pending);
            !written) {
            if (auto flushed = pending.flush_all(); !flushed)
                return flushed.error();
            return written.error();
        }
    }
    if (auto flushed = pending.flush_all(); !flushed)
        return flushed.error();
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
