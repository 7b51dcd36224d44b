#include "vesk_update_bootstrap.h"

#include "platform/files.h"
#include "platform/locks.h"
#include "vesk_update_paths.h"

namespace vesk {
namespace {

// Opens one image for reading and writing with read sharing only, not following a link. Read
// sharing is emulated with flock: a running host holds its images shared, so the exclusive probe
// fails while it runs; the handle then keeps a shared lock, which refuses another writer.
Result<platform::FileHandle> open_image(const std::string& path) {
    auto file = platform::open_file(
        path, {platform::Access::ReadWrite, platform::Share::Read, platform::Disposition::OpenExisting});
    if (!file)
        return ErrorWord("bootstrap-images-busy");
    const auto attributes = platform::attributes(*file);
    if (!attributes || attributes->directory || attributes->reparse_point)
        return ErrorWord("bootstrap-image");
    if (!platform::try_lock_exclusive(*file) || !platform::try_lock_shared(*file)) {
        return ErrorWord("bootstrap-images-busy");
    }
    return std::move(*file);
}

} // namespace

Result<BootstrapImages> check_bootstrap_images(std::string_view executable) {
    const auto separator = executable.rfind('\\');
    if (separator == std::string_view::npos || separator == 0)
        return ErrorWord("bootstrap-image");
    // The parent of "X:\name" is the drive root "X:\".
    const bool in_drive_root = separator == 2 && executable[1] == ':';
    const std::string directory(executable.substr(0, in_drive_root ? separator + 1 : separator));
    auto directories = check_installation_parent(directory);
    if (!directories)
        return directories.error();
    auto exe = open_image(std::string(executable));
    if (!exe)
        return exe.error();
    auto library = open_image(join_path(directory, core_library_file_name));
    if (!library)
        return library.error();
    auto canonical = resolve_canonical(executable, "bootstrap-image");
    if (!canonical)
        return canonical.error();
    if (auto checked = check_tree_permissions(*exe); !checked)
        return checked.error();
    if (auto checked = check_tree_permissions(*library); !checked)
        return checked.error();
    return BootstrapImages{std::move(*exe), std::move(*library), std::move(*directories),
                           std::move(*canonical)};
}

Result<void> check_bootstrap_identity(const BootstrapImages& images, std::string_view path) {
    const auto canonical = resolve_canonical(path, "bootstrap-image");
    if (!canonical)
        return canonical.error();
    if (!paths_equal(*canonical, images.canonical_executable))
        return ErrorWord("bootstrap-identity");
    return {};
}

} // namespace vesk
