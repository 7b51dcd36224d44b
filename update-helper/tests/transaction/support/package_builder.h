// Package archives for tests: the files of a package below "Veskara-<version>/", with a sums
// file made from them, written out with a signed manifest that describes the archive.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/zip_writer.h"

namespace vesk::test {

using PackageContent = std::map<std::string, std::string>; // relative path -> bytes

// "tavrix.exe", "libtavrix.dll" and "docs/readme.txt".
PackageContent minimal_package();

// One "<sha256> *<path>\n" line per file but the sums file itself, in path order.
std::string sums_text(const PackageContent& content);

// The entries of the package: every file below the root folder, plus "SHA256SUMS.txt" made by
// sums_text() unless content holds one already.
std::vector<ZipEntryLayout> package_entries(const PackageContent& content,
                                            const std::string& version = "1.5.7");

std::string sha256_of(const std::string& bytes);

} // namespace vesk::test
