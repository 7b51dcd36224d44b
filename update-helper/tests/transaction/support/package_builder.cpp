/*
 * Makes the ZIP entries of a package from a map of relative paths to bytes, hashing the files into
 * a sums list on the way.
 */
#include "support/package_builder.h"

#include "vesk_update_sha256.h"

namespace vesk::test {

PackageContent minimal_package() {
    return {{"tavrix.exe", "MZ host executable"},
            {"libtavrix.dll", "MZ core library " + std::string(3000, 'c')},
            {"docs/readme.txt", "Read me.\n"}};
}

std::string sha256_of(const std::string& bytes) {
    return sha256_hex(bytes);
}

std::string sums_text(const PackageContent& content) {
    std::string text;
    // The map iterates in byte order of the paths, so equal content gives equal text.
    for (const auto& [path, bytes] : content) {
        if (path == "SHA256SUMS.txt")
            continue;
        text += sha256_of(bytes) + " *" + path + "\n";
    }
    return text;
}

std::vector<ZipEntryLayout> package_entries(const PackageContent& content, const std::string& version) {
    const std::string root = "Veskara-" + version + "/";
    std::vector<ZipEntryLayout> entries;
    for (const auto& [path, bytes] : content)
        entries.push_back(zip_file(root + path, bytes));
    // A sums file already in content was added by the loop above and stays as given, even if its
    // hashes do not match. The generated one lists paths without the root folder.
    if (content.find("SHA256SUMS.txt") == content.end()) {
        entries.push_back(zip_file(root + "SHA256SUMS.txt", sums_text(content)));
    }
    return entries;
}

} // namespace vesk::test
