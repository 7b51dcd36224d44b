/*
 * Tests reading a file's version out of an image by building small fake images around the bytes of
 * a version resource. Good and damaged images take the same path: written below a temporary root,
 * then read back by Windows path.
 */
#include "platform/file_version_resource.h"
#include "support/temp_windows_root.h"
#include "vesk_update_file_version.h"

#include <gtest/gtest.h>

#include <span>
#include <string>

namespace vesk {
namespace {

std::string bytes_of(std::span<const unsigned char> bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The resource of file_version_resource.h with its declared length and block changed.
std::string resource_with(std::uint32_t declared, std::string block) {
    // Layout: the key, four bytes of declared length, then the block. The declared length is free
    // to disagree with the block.
    std::string text =
        bytes_of(platform::version_resource(0, 0, 0, 0)).substr(0, platform::version_resource_key_size);
    // Low byte first: (1 << 20) + 1 becomes 01 00 10 00.
    for (int shift = 0; shift < 32; shift += 8)
        text.push_back(static_cast<char>(declared >> shift));
    return text + block;
}

TEST(ReadFileVersion, ReadsTheFourNumbersOfTheFileVersion) {
    test::TempWindowsRoot root;
    root.write_file("C:\\tavrix.exe", "MZ" + bytes_of(platform::version_resource(1, 5, 65535, 7)) + "tail");
    EXPECT_EQ(read_file_version("C:\\tavrix.exe").value(), (FileVersion{1, 5, 65535, 7}));
}

TEST(ReadFileVersion, RefusesMissingOversizedShortAndUnsignedBlocks) {
    test::TempWindowsRoot root;
    // Skips the key and the four length bytes, leaving the block alone.
    const std::string good_block =
        bytes_of(platform::version_resource(1, 2, 3, 4)).substr(platform::version_resource_key_size + 4);
    std::string unsigned_block = good_block;
    unsigned_block[0] = 0;
    const struct {
        const char* name;
        std::string image;
    } rows[] = {
        {"no-resource", "MZ plain image"},
        {"declared-empty", resource_with(0, good_block)},
        {"declared-over-1mib", resource_with((1u << 20) + 1, good_block)},
        {"short-block", resource_with(51, good_block.substr(0, 51))},
        {"no-signature", resource_with(52, unsigned_block)},
    };
    // Each kind of damage, like a missing file, gives the same error, so callers cannot tell them
    // apart by it.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        root.write_file("C:\\host.exe", row.image);
        const auto version = read_file_version("C:\\host.exe");
        ASSERT_FALSE(version.ok());
        EXPECT_EQ(version.error(), "file-version");
    }
    EXPECT_EQ(read_file_version("C:\\missing.exe").error(), "file-version");
}

} // namespace
} // namespace vesk
