// The disk a power loss leaves. A recorded run (the layer's VESKARA_TEST_RECORDING log) is replayed
// over a copy of the drive taken before it, keeping only what was durable after a given number of
// operations: a file's data up to its last flush, a new, renamed or removed entry only once its
// folder was flushed. Files, folders, modes and descriptors; links are kept as they were.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vesk::test {

// Copies a folder with its modes and descriptors, skipping sockets and pipes.
void copy_drive(const std::string& from, const std::string& to);
// One line per object below the folder: its path, kind, mode, descriptor and the digest of its bytes.
std::vector<std::string> describe_drive(const std::string& folder);

class DiskRecording {
public:
    // The log in folder; drive: the native folder the run worked on (its paths are below it).
    DiskRecording(const std::string& folder, const std::string& drive);

    std::size_t size() const { return m_operations.size(); }
    // The counts of operations after which a power loss can leave a new disk: every flush, folder
    // flush and move, and every change of a tool that is durable on return.
    std::vector<std::size_t> points() const;
    // A short description of the operation at index (for a failing row's message).
    std::string describe(std::size_t index) const;

    // Replaces the contents of `target` (a drive folder, the run's or another machine's) with the
    // disk left after the first `count` operations, from `before` (a copy_drive of the drive before
    // the run). everything: every entry and write is kept, as after a kill, which must give the disk
    // the run left.
    void materialise(const std::string& before, const std::string& target, std::size_t count,
                     bool everything) const;

private:
    struct Operation {
        std::string kind;
        std::vector<std::string> fields; // the path relative to the drive first
    };
    std::string m_folder;
    std::vector<Operation> m_operations;
};

} // namespace vesk::test
