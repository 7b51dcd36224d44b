// "schtasks.exe" in small: "/create /tn <name> /xml <file> /ru SYSTEM", "/query /tn <name> /xml" and
// "/delete /tn <name> /f", each with "/hresult" to report an HRESULT as the exit code.
//
// Tests steer it through VESKARA_SCHTASKS_SWITCHES, entries separated by ";":
//   exists                a query finds a task of every name, a registration meets one
//   hang=<verb>           the verb does its work, prints, then runs for an hour
//   stdout=<verb>:<n>     the verb prints exactly n bytes on its standard output instead
//   drift                 every successful query changes the stored definition by one byte
//   hresult=<verb>:<hex>  the verb answers that code and does nothing
// where <verb> is create, query or delete.
#include "task_definition.h"
#include "task_store.h"

#include "platform/drives.h"
#include "platform/process_start.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Besides an unknown task, task_missing also answers a create whose XML path cannot be mapped or
// opened.
constexpr std::uint32_t task_missing = 0x80070002;
constexpr std::uint32_t already_exists = 0x800700B7;
constexpr std::uint32_t invalid_argument = 0x80070057;
constexpr std::uint32_t malformed_definition = 0x80041318;
constexpr std::uint32_t store_failed = 0x80004005;

// Printed by a query when "exists" is set but the store has no such task. It is not saved, so
// "drift" leaves it alone.
constexpr char fixed_definition[] =
    "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<Task version=\"1.2\">\r\n"
    "  <RegistrationInfo>\r\n    <Author>someone else</Author>\r\n"
    "  </RegistrationInfo>\r\n</Task>\r\n";

// Reads the environment afresh on each call and skips empty entries: ";exists;;drift" gives
// "exists" and "drift".
std::vector<std::string> switches() {
    std::vector<std::string> out;
    const char* text = std::getenv("VESKARA_SCHTASKS_SWITCHES");
    std::stringstream in(text ? text : "");
    for (std::string entry; std::getline(in, entry, ';');) {
        if (!entry.empty())
            out.push_back(entry);
    }
    return out;
}

// The value after "<key>=<verb>:" for this verb, or "" after "<key>=<verb>", or nothing.
std::optional<std::string> switch_value(std::string_view key, std::string_view verb) {
    for (const std::string& entry : switches()) {
        // For key "stdout" and verb "query", the entry "stdout=query:5" gives "5" and
        // "stdout=query" gives "". The first matching entry wins.
        const std::string prefix = std::string(key) + "=" + std::string(verb);
        if (entry == prefix)
            return std::string();
        if (entry.starts_with(prefix + ":"))
            return entry.substr(prefix.size() + 1);
    }
    return std::nullopt;
}

// Compares the whole entry, so "drift=1" does not turn on "drift".
bool has_switch(std::string_view name) {
    for (const std::string& entry : switches()) {
        if (entry == name)
            return true;
    }
    return false;
}

struct Arguments {
    std::string verb; // create, query, delete
    std::string name;
    std::string xml_path;
    std::string user;
    bool force = false;
    bool hresult = false;
};

// Returns nothing for a command line it does not understand: a missing or unknown verb, an unknown
// option, a missing value or no task name. If an option is repeated, the last value counts.
std::optional<Arguments> parse(int argc, char** argv) {
    if (argc < 2)
        return std::nullopt;
    Arguments a;
    const std::string first = argv[1];
    if (first != "/create" && first != "/query" && first != "/delete")
        return std::nullopt;
    a.verb = first.substr(1);
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // A word starting with '/' is taken as the next option, not as a value. "/tn /xml"
        // therefore leaves /tn without a value, and it falls through to the refusal at the end.
        const bool has_value = i + 1 < argc && argv[i + 1][0] != '/';
        if (arg == "/tn" && has_value) {
            a.name = argv[++i];
        } else if (arg == "/xml") {
            // /xml takes a path for create but is a bare flag for the other verbs, where a word
            // following it is refused as an unknown option.
            if (a.verb == "create") {
                if (!has_value)
                    return std::nullopt;
                a.xml_path = argv[++i];
            }
        } else if (arg == "/ru" && has_value) {
            a.user = argv[++i];
        } else if (arg == "/f") {
            a.force = true;
        } else if (arg == "/hresult") {
            a.hresult = true;
        } else {
            return std::nullopt;
        }
    }
    if (a.name.empty())
        return std::nullopt;
    return a;
}

// Reports the code on up to three channels: the full hex code on standard error, a decimal number
// on the descriptor named in the environment, and 0 or 1 as the process's own exit status. `a` is
// null when the command line could not be parsed.
int finish(const Arguments* a, std::uint32_t code) {
    if (code != 0) {
        std::cerr << "ERROR: 0x" << std::hex << code << "\n";
    }
    // Without /hresult a failure shrinks to 1, but only after the full code was printed. With it,
    // 0x80070002 is passed on as 2147942402. An unparsed command line keeps its full code.
    if (a && !a->hresult)
        code = code == 0 ? 0 : 1;
    if (const char* fd = std::getenv(vesk::platform::exit_code_fd_variable)) {
        const std::string text = std::to_string(code);
        [[maybe_unused]] const ssize_t written = ::write(std::atoi(fd), text.data(), text.size());
    }
    std::cout.flush();
    // A POSIX exit status keeps just the low 8 bits, so a failure code ending in 00 would look
    // like success if returned as it is.
    return code == 0 ? 0 : 1;
}

void print(const Arguments& a, const std::string& text) {
    // "stdout=query:5" replaces the query's normal output with "xxxxx". Error messages go to
    // standard error and are not affected.
    if (const auto bytes = switch_value("stdout", a.verb); bytes && !bytes->empty()) {
        std::cout << std::string(std::stoul(*bytes), 'x');
        return;
    }
    std::cout << text;
}

// Checks the arguments and the name before it reads the XML, so a name already taken gives
// already_exists even if the file is missing or malformed. An existing task is not overwritten,
// and /f makes no difference here.
std::uint32_t create(const Arguments& a, const schtasks::TaskStore& store) {
    if (a.user != "SYSTEM" || a.xml_path.empty())
        return invalid_argument;
    if (has_switch("exists") || store.find(a.name))
        return already_exists;
    const auto native = vesk::platform::native_path(a.xml_path);
    if (!native)
        return task_missing;
    // Binary mode hands the UTF-16 bytes to the decoder unchanged.
    std::ifstream in(*native, std::ios::binary);
    if (!in)
        return task_missing;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const auto text = schtasks::utf8_from_utf16le(bytes.str());
    // Text that cannot be decoded and text that cannot be parsed both leave `root` empty, and so
    // share one error code with a wrong root element.
    const auto root = text ? schtasks::parse_definition(*text) : std::nullopt;
    if (!root || root->name != "Task")
        return malformed_definition;
    // Follows Task/Actions/Exec/Command. A missing step yields null and ends in
    // malformed_definition, whereas missing Arguments or WorkingDirectory elements become empty
    // text.
    const auto* actions = root->child("Actions");
    const auto* exec = actions ? actions->child("Exec") : nullptr;
    const auto* command = exec ? exec->child("Command") : nullptr;
    if (!command)
        return malformed_definition;
    const auto text_of = [&](const char* name) {
        const auto* e = exec->child(name);
        return e ? e->text : std::string();
    };
    // The stored definition is written out again from the parsed tree; it is not a copy of the
    // file's bytes.
    schtasks::TaskRecord record{a.name,
                                a.user,
                                command->text,
                                text_of("Arguments"),
                                text_of("WorkingDirectory"),
                                schtasks::serialize_definition(*root)};
    if (!store.save(record))
        return store_failed;
    print(a, "SUCCESS: The scheduled task \"" + a.name + "\" has successfully been created.\r\n");
    return 0;
}

// A stored task takes precedence over "exists", which only supplies the fixed definition when the
// lookup finds nothing.
std::uint32_t query(const Arguments& a, const schtasks::TaskStore& store) {
    auto record = store.find(a.name);
    if (!record) {
        if (!has_switch("exists"))
            return task_missing;
        print(a, fixed_definition);
        return 0;
    }
    // Printed before the drift, so this query shows the old definition and the next one shows the
    // change.
    print(a, record->definition);
    if (has_switch("drift")) {
        const std::size_t at = record->definition.find("<Author>");
        if (at != std::string::npos) {
            // "<Author>" is 8 characters long, so at + 8 is the first one after the tag. Switching
            // between X and Y makes each run differ from the last: "Alice" becomes "Xlice", then
            // "Ylice", then "Xlice". A definition without that tag stays as it is.
            char& c = record->definition[at + 8];
            c = c == 'X' ? 'Y' : 'X';
            if (!store.save(*record))
                return store_failed;
        }
    }
    return 0;
}

// Needs /f and a task that is really stored; the "exists" switch has no effect on deletion.
std::uint32_t remove(const Arguments& a, const schtasks::TaskStore& store) {
    if (!a.force)
        return invalid_argument;
    if (!store.find(a.name))
        return task_missing;
    if (!store.remove(a.name))
        return store_failed;
    print(a, "SUCCESS: The scheduled task \"" + a.name + "\" was successfully deleted.\r\n");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const auto arguments = parse(argc, argv);
    if (!arguments)
        return finish(nullptr, invalid_argument);
    const Arguments& a = *arguments;
    // Answered before the store is opened, so the verb has no effect. The digits are read as
    // hexadecimal, and finish() still reduces a failure to 1 unless /hresult was given.
    if (const auto code = switch_value("hresult", a.verb); code && !code->empty())
        return finish(&a, static_cast<std::uint32_t>(std::stoul(*code, nullptr, 16)));
    // Stays the answer if the store cannot be opened.
    std::uint32_t code = store_failed;
    {
        // The inner block destroys the store before a possible hang, so the sleeping process no
        // longer has it open.
        const auto store = schtasks::TaskStore::open();
        if (store) {
            if (a.verb == "create")
                code = create(a, *store);
            else if (a.verb == "query")
                code = query(a, *store);
            else
                code = remove(a, *store);
        }
    }
    // Applies after failures as well. The flush lets a reader see the output during the hour; the
    // error text and the exit code follow only after it.
    if (switch_value("hang", a.verb)) {
        std::cout.flush();
        std::this_thread::sleep_for(std::chrono::hours(1));
    }
    return finish(&a, code);
}
