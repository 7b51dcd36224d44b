/*
 * Rebuilds a drive folder from a snapshot and a recorded list of disk operations. DiskRecording
 * parses the tab-separated log once; materialise loads the snapshot into a Model, applies the
 * first operations to it and has it written into the target folder. The Model keeps its objects in
 * one vector and links them by index, with a cached and a durable list for file writes and folder
 * entries, so one replay serves both views. File bytes stay on disk, as paths into the snapshot
 * and offsets into the recording, so both must still exist when the result is written. copy_drive
 * makes such a snapshot, and describe_drive turns a folder into sorted lines that can be compared.
 */
#include "support/power_loss.h"

#include "support/file_bytes.h"
#include "vesk_update_sha256.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace vesk::test {
namespace {

namespace fs = std::filesystem;

// Linux allows attributes of the user namespace on regular files and folders but not on links, so
// a link reads as having no descriptor.
constexpr char descriptor_attribute[] = "user.vesk.sddl";

std::optional<std::string> read_descriptor(const std::string& path) {
    // 64 KiB is the largest attribute value Linux accepts, so a descriptor cannot be too long for
    // this buffer.
    char text[65536];
    const ssize_t length = ::lgetxattr(path.c_str(), descriptor_attribute, text, sizeof text);
    // A failed read, a missing attribute included, gives nullopt; an attribute that exists but is
    // empty gives an empty string.
    if (length < 0)
        return std::nullopt;
    return std::string(text, static_cast<std::size_t>(length));
}

// With nullopt the path is left as it is, including an attribute it already has.
void write_descriptor(const std::string& path, const std::optional<std::string>& text) {
    if (text && ::lsetxattr(path.c_str(), descriptor_attribute, text->data(), text->size(), 0) != 0)
        throw std::runtime_error("cannot set the descriptor of " + path);
}

// Decodes two hex digits per byte, so "4f3a" gives "O:". A lone "-" means no descriptor, which
// differs from an empty text, a descriptor of no bytes. An odd last digit is ignored, and a pair
// that does not start as a number makes stoi throw.
std::optional<std::string> unhex(const std::string& text) {
    if (text == "-")
        return std::nullopt;
    std::string bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        bytes += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return bytes;
}

// Splits at tabs and keeps empty fields, so there is at least one field even for an empty line and
// the caller can read fields[0]. At the last field tab is npos, and the oversized length makes
// substr take the rest of the line.
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', at);
        fields.push_back(line.substr(at, tab - at));
        if (tab == std::string::npos)
            return fields;
        at = tab + 1;
    }
}

// One recorded write: length bytes for position offset of the file, to be read at data_offset from
// data_file in the recording folder.
struct Extent {
    std::uint64_t offset;
    std::string data_file;
    std::uint64_t data_offset;
    std::uint64_t length;
};

struct Node {
    enum class Kind { Directory, File, Link } kind = Kind::File;
    mode_t mode = 0;
    std::optional<std::string> descriptor;
    std::string base;        // a file of the copy taken before the run it starts as
    std::string link_target; // for a link
    // Writes stay in the order they were made, because a later one must overwrite an earlier one
    // where they overlap.
    std::vector<Extent> extents, durable_extents;
    // Names map to indexes in Model::m_nodes. The two maps may point to different nodes for one
    // name, as when a file was replaced and its folder not yet flushed.
    std::map<std::string, std::size_t> entries, durable_entries;
};

// The run's disk as two views of the same objects: what the cache shows, and what would survive.
class Model {
public:
    explicit Model(const std::string& before) {
        // Index 0 must be taken before load runs, since load appends the children. For a drive
        // holding folder b with one file c, c becomes 1, b becomes 2 and the drive stays 0.
        m_nodes.emplace_back(); // the drive's own folder is node 0
        Node drive = load(before);
        m_nodes[0] = std::move(drive);
    }

    // Replays one operation; f[0] is a path relative to the drive. Names are changed in the cached
    // entries alone, except by the durable- kinds. An operation whose file or folder is not in the
    // model is skipped, while a missing field or an unknown kind throws.
    void apply(const std::vector<std::string>& f, const std::string& kind) {
        if (kind == "mkdir" || kind == "create") {
            Node node;
            node.kind = kind == "mkdir" ? Node::Kind::Directory : Node::Kind::File;
            // Modes are recorded in decimal: 0644 arrives as "420".
            node.mode = static_cast<mode_t>(std::stoul(f.at(1)));
            node.descriptor = unhex(f.at(2));
            // The right side of the assignment runs first, so add may reallocate m_nodes before
            // the reference to the parent is taken. An existing name now leads to a fresh node
            // without data, while the durable view keeps the old one.
            if (auto parent = parent_of(f[0], false))
                m_nodes[*parent].entries[name_of(f[0])] = add(std::move(node));
        } else if (kind == "meta") {
            // Mode and descriptor exist once per node, so this change shows in both views at once.
            if (auto node = find(f[0], false)) {
                m_nodes[*node].mode = static_cast<mode_t>(std::stoul(f.at(1)));
                m_nodes[*node].descriptor = unhex(f.at(2));
            }
        } else if (kind == "write") {
            if (auto node = find(f[0], false)) {
                m_nodes[*node].extents.push_back(
                    {std::stoull(f.at(1)), f.at(2), std::stoull(f.at(3)), std::stoull(f.at(4))});
            }
        } else if (kind == "flush") {
            // Makes the writes so far durable, but not the name: after create, write and flush
            // alone, the durable view still lacks the file until its folder is flushed.
            if (auto node = find(f[0], false))
                m_nodes[*node].durable_extents = m_nodes[*node].extents;
        } else if (kind == "flush-folder") {
            // Covers additions, renames and removals directly in this folder; subfolders have
            // their own maps and need their own flush.
            if (auto node = find(f[0], false))
                m_nodes[*node].durable_entries = m_nodes[*node].entries;
        } else if (kind == "move") {
            const auto from = parent_of(f[0], false);
            const auto to = parent_of(f.at(1), false);
            if (!from || !to || !m_nodes[*from].entries.contains(name_of(f[0])))
                return;
            // The index is read before the erase, and the node keeps its data under the new name.
            // A move between folders needs both flushed: with just the target flushed the durable
            // view shows the file in both places, with just the source flushed in neither.
            const std::size_t node = m_nodes[*from].entries.at(name_of(f[0]));
            m_nodes[*from].entries.erase(name_of(f[0]));
            m_nodes[*to].entries[name_of(f[1])] = node;
        } else if (kind == "remove" || kind == "rmdir") {
            // The node itself stays in m_nodes, because the durable entry may still lead to it.
            if (auto parent = parent_of(f[0], false))
                m_nodes[*parent].entries.erase(name_of(f[0]));
        } else if (kind == "durable-put") {
            Node node;
            node.mode = static_cast<mode_t>(std::stoul(f.at(1)));
            // The new content is one extent from offset 0 with no base, so nothing of a file it
            // replaces shows through.
            node.extents = {{0, f.at(2), std::stoull(f.at(3)), std::stoull(f.at(4))}};
            node.durable_extents = node.extents;
            const std::size_t parent = make_parents(f[0]);
            // Parent and file are held as indexes, which stay valid when add reallocates the
            // vector; references would not.
            const std::size_t id = add(std::move(node));
            m_nodes[parent].entries[name_of(f[0])] = id;
            m_nodes[parent].durable_entries[name_of(f[0])] = id;
        } else if (kind == "durable-remove") {
            if (auto parent = parent_of(f[0], true)) {
                m_nodes[*parent].entries.erase(name_of(f[0]));
                m_nodes[*parent].durable_entries.erase(name_of(f[0]));
            }
        } else {
            throw std::runtime_error("unknown recorded operation " + kind);
        }
    }

    void write(const std::string& target, const std::string& recording, bool everything) const {
        write_node(0, target, recording, everything);
    }

private:
    // Nodes are not erased, so the returned index holds for the model's life.
    std::size_t add(Node node) {
        m_nodes.push_back(std::move(node));
        return m_nodes.size() - 1;
    }

    // Returns the node without storing it, so the caller decides where it goes. What the snapshot
    // holds counts as durable from the start: folder entries are copied to the durable map, and a
    // file's base is used in both views.
    Node load(const std::string& path) {
        Node node;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            throw std::runtime_error("cannot look at " + path);
        node.mode = st.st_mode & 07777;
        node.descriptor = read_descriptor(path);
        if (S_ISLNK(st.st_mode)) {
            node.kind = Node::Kind::Link;
            node.link_target = fs::read_symlink(path).string();
        } else if (S_ISDIR(st.st_mode)) {
            node.kind = Node::Kind::Directory;
            for (const auto& entry : fs::directory_iterator(path)) {
                // The link test comes first because the other two follow links; a link is thus
                // kept whatever it points to.
                if (!entry.is_symlink() && !entry.is_directory() && !entry.is_regular_file())
                    continue;
                const std::size_t id = add(load(entry.path().string()));
                node.entries[entry.path().filename().string()] = id;
            }
            node.durable_entries = node.entries;
        } else {
            node.base = path;
        }
        return node;
    }

    // Empty parts are dropped, so "a//b/" gives a and b, and an empty path gives no parts, which
    // walk takes as the drive itself.
    static std::vector<std::string> components(const std::string& relative) {
        std::vector<std::string> parts;
        std::stringstream stream(relative);
        for (std::string part; std::getline(stream, part, '/');) {
            if (!part.empty())
                parts.push_back(part);
        }
        return parts;
    }

    // The path must have at least one component.
    static std::string name_of(const std::string& relative) { return components(relative).back(); }

    // Follows the first count names from the drive within one view. Files and links have no
    // entries, so a path that goes through one ends in nullopt; links are not followed.
    std::optional<std::size_t> walk(const std::vector<std::string>& parts, std::size_t count,
                                    bool durable) const {
        std::size_t at = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const auto& entries = durable ? m_nodes[at].durable_entries : m_nodes[at].entries;
            const auto next = entries.find(parts[i]);
            if (next == entries.end())
                return std::nullopt;
            at = next->second;
        }
        return at;
    }

    std::optional<std::size_t> find(const std::string& relative, bool durable) const {
        const auto parts = components(relative);
        return walk(parts, parts.size(), durable);
    }

    // The last name is not looked up, so the path may be one that is about to be created. The
    // drive's own path has no parent.
    std::optional<std::size_t> parent_of(const std::string& relative, bool durable) const {
        const auto parts = components(relative);
        if (parts.empty())
            return std::nullopt;
        return walk(parts, parts.size() - 1, durable);
    }

    // A tool that is durable on return makes its folders as it needs them.
    std::size_t make_parents(const std::string& relative) {
        const auto parts = components(relative);
        std::size_t at = 0;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            const auto next = m_nodes[at].entries.find(parts[i]);
            if (next != m_nodes[at].entries.end()) {
                at = next->second;
                continue;
            }
            Node folder;
            folder.kind = Node::Kind::Directory;
            folder.mode = 0755;
            const std::size_t id = add(std::move(folder));
            m_nodes[at].entries[parts[i]] = id;
            m_nodes[at].durable_entries[parts[i]] = id;
            at = id;
        }
        return at;
    }

    void write_node(std::size_t id, const std::string& path, const std::string& recording,
                    bool everything) const {
        // The same flag picks the entries and the writes, so a file reached through the durable
        // entries also gets its durable data.
        const Node& node = m_nodes[id];
        switch (node.kind) {
        case Node::Kind::Link:
            // Returns before the chmod below, which would follow the link and change its target.
            fs::create_symlink(node.link_target, path);
            return;
        case Node::Kind::Directory:
            // Node 0 is the target folder itself, which already exists.
            if (id != 0)
                fs::create_directory(path);
            // Children are written before the folder gets its own mode, which might not allow new
            // files in it.
            for (const auto& [name, child] : everything ? node.entries : node.durable_entries)
                write_node(child, path + "/" + name, recording, everything);
            break;
        case Node::Kind::File: {
            if (!node.base.empty())
                fs::copy_file(node.base, path);
            // There is no O_TRUNC, so the base's bytes remain where no write covers them. Opening
            // even without writes makes a created but unwritten file appear as an empty one; 0600
            // lasts until the chmod below.
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0)
                throw std::runtime_error("cannot write " + path);
            for (const Extent& extent : everything ? node.extents : node.durable_extents) {
                std::ifstream data(recording + "/" + extent.data_file, std::ios::binary);
                data.seekg(static_cast<std::streamoff>(extent.data_offset));
                // Bytes the data file cannot supply stay zero. A write past the end leaves a gap
                // of zeros: 10 bytes at offset 4096 of an empty file make it 4106 bytes long.
                std::string bytes(extent.length, '\0');
                data.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
                if (::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(extent.offset)) !=
                    static_cast<ssize_t>(bytes.size())) {
                    ::close(fd);
                    throw std::runtime_error("cannot write " + path);
                }
            }
            ::close(fd);
            break;
        }
        }
        ::chmod(path.c_str(), node.mode);
        write_descriptor(path, node.descriptor);
    }

    std::vector<Node> m_nodes;
};

} // namespace

// Copies recursively; the folder that holds to must exist, and a file or link already at to makes
// the copy throw. Links return early, without mode or descriptor, and a folder gets its mode after
// its contents.
void copy_drive(const std::string& from, const std::string& to) {
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0)
        throw std::runtime_error("cannot look at " + from);
    if (S_ISLNK(st.st_mode)) {
        fs::create_symlink(fs::read_symlink(from), to);
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        fs::create_directory(to);
        for (const auto& entry : fs::directory_iterator(from))
            copy_drive(entry.path().string(), to + "/" + entry.path().filename().string());
    } else if (S_ISREG(st.st_mode)) {
        fs::copy_file(from, to);
    } else {
        return;
    }
    ::chmod(to.c_str(), st.st_mode & 07777);
    write_descriptor(to, read_descriptor(from));
}

std::vector<std::string> describe_drive(const std::string& folder) {
    std::vector<std::string> lines;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string path = entry.path().string();
        struct stat st {};
        // An object that vanished since it was listed is skipped as well.
        if (::lstat(path.c_str(), &st) != 0 || S_ISSOCK(st.st_mode) || S_ISFIFO(st.st_mode))
            continue;
        // The mode is printed in decimal with its type bits, so a regular file of mode 0644 shows
        // 33188.
        std::string line = fs::relative(entry.path(), folder).generic_string() + " " +
                           std::to_string(st.st_mode) + " " + read_descriptor(path).value_or("-");
        if (S_ISLNK(st.st_mode))
            line += " -> " + fs::read_symlink(path).string();
        else if (S_ISREG(st.st_mode))
            line += " " + sha256_hex(read_file(path));
        lines.push_back(std::move(line));
    }
    // Folders are listed in no fixed order; sorting makes two results comparable with ==.
    std::sort(lines.begin(), lines.end());
    return lines;
}

DiskRecording::DiskRecording(const std::string& folder, const std::string& drive) : m_folder(folder) {
    std::ifstream log(folder + "/log");
    // The slash keeps a sibling out: for the drive /x/drive, a path below /x/drive2 does not
    // match.
    const std::string prefix = drive + "/";
    for (std::string line; std::getline(log, line);) {
        auto fields = split(line);
        Operation operation{fields[0], {fields.begin() + 1, fields.end()}};
        // Paths outside the drive (the service manager's store, sockets) are not its disk.
        bool inside = true;
        // A move names two paths and is dropped if either lies outside. Fields after the paths,
        // such as modes and data files, stay as recorded.
        const std::size_t paths = operation.kind == "move" ? 2 : 1;
        for (std::size_t i = 0; i < paths && i < operation.fields.size(); ++i) {
            if (!operation.fields[i].starts_with(prefix))
                inside = false;
            else
                operation.fields[i] = operation.fields[i].substr(prefix.size());
        }
        if (inside)
            m_operations.push_back(std::move(operation));
    }
}

std::vector<std::size_t> DiskRecording::points() const {
    std::vector<std::size_t> counts;
    for (std::size_t i = 0; i < m_operations.size(); ++i) {
        const std::string& kind = m_operations[i].kind;
        // The count includes the operation itself: create, write, flush, flush-folder gives 3 and
        // 4.
        if (kind == "flush" || kind == "flush-folder" || kind == "move" || kind.starts_with("durable-"))
            counts.push_back(i + 1);
    }
    return counts;
}

std::string DiskRecording::describe(std::size_t index) const {
    const Operation& operation = m_operations.at(index);
    std::string text = operation.kind;
    for (std::size_t i = 0; i < operation.fields.size() && i < (operation.kind == "move" ? 2u : 1u); ++i)
        text += " " + operation.fields[i];
    return text;
}

void DiskRecording::materialise(const std::string& before, const std::string& target, std::size_t count,
                                bool everything) const {
    // A count of 0 gives the snapshot, and one above the log's size replays it all. The replay
    // comes before the target is emptied, so a log it cannot apply throws with the target
    // untouched. The snapshot must lie outside the target, as its files are read during the final
    // write.
    Model model(before);
    for (std::size_t i = 0; i < count && i < m_operations.size(); ++i)
        model.apply(m_operations[i].fields, m_operations[i].kind);
    for (const auto& entry : fs::directory_iterator(target))
        fs::remove_all(entry.path());
    model.write(target, m_folder, everything);
}

} // namespace vesk::test
