/*
 * Translates the path to its native form, lets realpath follow the links, and translates the
 * result back.
 */
#include "platform/canonical_path.h"

#include "platform/drives.h"
#include "platform/test_hooks.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace vesk::platform {

SysResult<std::string> canonical_path(std::string_view windows_path) {
    if (const auto fault = injected_fault("canonical-path", windows_path))
        return *fault;
    const auto native = native_path(windows_path);
    if (!native)
        return native.error();
    char resolved[PATH_MAX];
    // Every component must exist, or realpath fails and errno says why; resolved needs PATH_MAX
    // bytes.
    if (::realpath(native->c_str(), resolved) == nullptr)
        return sys_error_from_errno(errno);
    return windows_path_of(resolved);
}

} // namespace vesk::platform
