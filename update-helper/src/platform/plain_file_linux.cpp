/*
 * Opens first and checks afterwards on the handle, so the kind and size that were judged belong to
 * the very file handed back, even if the path is replaced meanwhile.
 */
#include "platform/plain_file.h"

#include "platform/files.h"

namespace vesk::platform {

Expected<PlainFile, PlainFileFailure> open_plain_file(std::string_view path,
                                                      std::optional<std::uint64_t> max_size) {
    auto file = open_file(path, {Access::Read, Share::Read, Disposition::OpenExisting});
    if (!file)
        return PlainFileFailure::Open;
    const auto attrs = attributes(*file);
    if (!attrs)
        return PlainFileFailure::Stat;
    if (attrs->directory || attrs->reparse_point)
        return PlainFileFailure::NotPlain;
    // A size equal to the bound passes.
    if (max_size && attrs->size > *max_size)
        return PlainFileFailure::TooLarge;
    return PlainFile{std::move(*file), attrs->size};
}

} // namespace vesk::platform
