// The two bootstrap images of an installation, "tavrix.exe" and "libtavrix.dll" beside it, held
// open for reading and writing with read sharing only while the caller works on the installation.
#pragma once

#include "platform/file_handle.h"
#include "vesk_update_error.h"
#include "vesk_update_workspace.h"

#include <string>
#include <string_view>

namespace vesk {

inline constexpr char core_library_file_name[] = "libtavrix.dll";

// Owns every handle; closes them when released.
struct BootstrapImages {
    platform::FileHandle executable;
    platform::FileHandle library;
    HeldDirectories directories; // from check_installation_parent of the installation directory
    std::string canonical_executable;
};

// Words: "bootstrap-image", "bootstrap-images-busy", those of check_installation_parent,
// read_dacl_sddl and "tree-permissions".
Result<BootstrapImages> check_bootstrap_images(std::string_view executable);

// The path must resolve to the checked executable: "bootstrap-image", "bootstrap-identity".
Result<void> check_bootstrap_identity(const BootstrapImages& images, std::string_view path);

} // namespace vesk
