/*
 * Opens a process by id and reads its image path and start time through the one handle it keeps,
 * so that all of them describe the same process even if the id is reused later. Whether it still
 * runs is asked last, so a process that ended during the reads is reported as exited and not
 * returned. The checked variant adds a comparison of the image with an expected executable.
 */
#include "vesk_update_process_identity.h"

#include "platform/canonical_path.h"
#include "vesk_update_paths.h"

#include <chrono>

namespace vesk {
namespace {

// QueryFullProcessImageNameW's buffer, in UTF-16 units.
constexpr std::size_t image_buffer_units = 32768;

// After a failed image query: an ended process explains it, anything else is an image failure.
ErrorWord image_failure(const platform::ProcessHandle& process) {
    // Zero milliseconds only asks for the present state. A wait that itself fails counts as an
    // image failure.
    const auto waited = platform::wait_for_exit(process, std::chrono::milliseconds(0));
    return waited && *waited == platform::WaitResult::Exited ? ErrorWord("health-process-exited")
                                                             : ErrorWord("health-process-image");
}

} // namespace

Result<void> check_process_running(const platform::ProcessHandle& process) {
    const auto waited = platform::wait_for_exit(process, std::chrono::milliseconds(0));
    if (!waited)
        return ErrorWord("health-process-state");
    if (*waited == platform::WaitResult::Exited)
        return ErrorWord("health-process-exited");
    return {};
}

Result<ProcessIdentity> open_process_identity(std::uint32_t process_id) {
    if (process_id == 0)
        return ErrorWord("health-process");
    auto process = platform::open_process(process_id);
    if (!process) {
        // Windows answers an id that no process has with an invalid-parameter error, so that case
        // means the process is gone.
        return process.error() == platform::SysError::InvalidParameter ? ErrorWord("health-process-exited")
                                                                       : ErrorWord("health-process");
    }
    const auto image = platform::process_image_path(*process);
    if (!image)
        return image_failure(*process);
    if (image->empty() || image->size() >= image_buffer_units)
        return ErrorWord("health-process-image");
    auto canonical = platform::canonical_path(*image);
    if (!canonical)
        return image_failure(*process);
    const auto started = platform::process_start_time(*process);
    if (!started || *started == 0)
        return ErrorWord("health-process-time");
    if (auto running = check_process_running(*process); !running)
        return running.error();
    return ProcessIdentity{std::move(*process), *started, std::move(*canonical), process_id};
}

Result<ProcessIdentity> open_checked_process(std::uint32_t process_id, std::string_view executable) {
    auto identity = open_process_identity(process_id);
    if (!identity)
        return identity;
    const auto expected = resolve_canonical(executable, "health-process-image");
    if (!expected)
        return expected.error();
    // Both sides are canonical by now, so two spellings of the same file do not count as a
    // mismatch.
    if (!paths_equal(identity->image, *expected))
        return ErrorWord("health-process-image");
    return identity;
}

} // namespace vesk
