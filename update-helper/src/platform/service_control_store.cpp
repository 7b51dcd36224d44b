/*
 * Plays a service manager with one JSON record per service and real processes behind the records.
 * Callers hand update_service_record a change function; it locks the store, loads the record, runs
 * the change and saves the result. There is no background worker: delays are measured from a
 * stored request time, so a state moves on when somebody next asks for it. A process is identified
 * by pid and start time together. Start, stop and status build on current_service_status, which
 * first brings the record up to date.
 */
#include "platform/service_control_store.h"

#include "platform/drives.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace vesk::platform {
namespace {

using Json = nlohmann::ordered_json;

constexpr char store_folder_name[] = "services";
constexpr char lock_file_name[] = "manager.lock";
// How long a stop waits for the process before it is killed outright.
constexpr int stop_grace_ms = 10'000;
// How long a start waits for the process to report that it is ready. Generous: on a loaded
// machine a host's start-up can take many seconds, and a start that returns before the pipe is
// open would let a caller's single attempt fail by chance.
constexpr int ready_bound_ms = 60'000;
// The descriptor on which a service process reports readiness (one byte, then close).
constexpr int ready_fd_number = 200;

// Milliseconds since boot, suspend included. Processes on the machine share this clock, so a
// request time saved by one can be subtracted by another. 12 s and 345,000,000 ns give 12345.
std::int64_t boottime_ms() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

std::string record_path(const std::string& store, std::string_view name) {
    return store + "/" + std::string(name) + ".json";
}

std::string log_path(const std::string& store, std::string_view name) {
    return store + "/" + std::string(name) + ".log";
}

// A service name is a file name in the store: plain letters, digits, "-" and "_".
bool valid_service_name(std::string_view name) {
    if (name.empty() || name.size() > 256)
        return false;
    // Neither "/" nor "." passes, so a name cannot lead out of the folder or bring an extension of
    // its own.
    for (char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

// Holds an exclusive flock on the store for the object's lifetime. Each object opens the file
// anew, so a second one in the same process waits as well: code that runs under the lock must not
// call a function that takes it. A lock that could not be had shows in held().
class StoreLock {
public:
    explicit StoreLock(const std::string& store) {
        // Close-on-exec matters here: a service is forked while the lock is held, and a copy of
        // the descriptor surviving exec would keep the store locked for as long as the service
        // runs.
        m_fd = ::open((store + "/" + lock_file_name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0)
            return;
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(m_fd);
                m_fd = -1;
                return;
            }
        }
    }
    ~StoreLock() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

Json optional_text(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

std::optional<std::string> read_optional_text(const Json& value) {
    if (value.is_null())
        return std::nullopt;
    return value.get<std::string>();
}

// Also serves as the comparison in update_service_record, so a field left out here is neither
// saved nor noticed as changed. log_path is left out because it is derived from store and name
// after loading.
Json to_json(const ServiceRecord& record) {
    const ServiceConfig& c = record.config;
    const ServiceSwitches& s = record.switches;
    Json environment = Json::object();
    for (const auto& [key, value] : s.environment)
        environment[key] = value;
    return Json{
        {"config",
         {{"service_type", c.service_type},
          {"start_type", c.start_type},
          {"error_control", c.error_control},
          {"binary_path", c.binary_path},
          {"load_order_group", optional_text(c.load_order_group)},
          {"tag_id", c.tag_id},
          {"dependencies", c.dependencies},
          {"account_name", optional_text(c.account_name)},
          {"display_name", c.display_name}}},
        {"switches",
         {{"start_pending_ms", s.start_pending_ms},
          {"stop_pending_ms", s.stop_pending_ms},
          {"start_falls_back", s.start_falls_back},
          {"report_pid_zero", s.report_pid_zero},
          {"tamper_on", s.tamper_on},
          {"refuse_config_change", s.refuse_config_change},
          {"close_fails", s.close_fails},
          {"restart_on_exit", s.restart_on_exit},
          {"environment", environment}}},
        {"want_running", record.want_running},
        {"request_at_ms", record.request_at_ms},
        {"pid", record.pid},
        {"pid_start_ticks", record.pid_start_ticks},
    };
}

// A missing key or a wrong type throws, and load turns that into "no record". A field added here
// with at() therefore makes records saved without it unreadable.
ServiceRecord from_json(const Json& json) {
    ServiceRecord record;
    const Json& c = json.at("config");
    record.config.service_type = c.at("service_type").get<std::uint32_t>();
    record.config.start_type = c.at("start_type").get<std::uint32_t>();
    record.config.error_control = c.at("error_control").get<std::uint32_t>();
    record.config.binary_path = c.at("binary_path").get<std::string>();
    record.config.load_order_group = read_optional_text(c.at("load_order_group"));
    record.config.tag_id = c.at("tag_id").get<std::uint32_t>();
    record.config.dependencies = c.at("dependencies").get<std::vector<std::string>>();
    record.config.account_name = read_optional_text(c.at("account_name"));
    record.config.display_name = c.at("display_name").get<std::string>();
    const Json& s = json.at("switches");
    record.switches.start_pending_ms = s.at("start_pending_ms").get<std::uint32_t>();
    record.switches.stop_pending_ms = s.at("stop_pending_ms").get<std::uint32_t>();
    record.switches.start_falls_back = s.at("start_falls_back").get<bool>();
    record.switches.report_pid_zero = s.at("report_pid_zero").get<bool>();
    record.switches.tamper_on = s.at("tamper_on").get<std::string>();
    record.switches.refuse_config_change = s.at("refuse_config_change").get<bool>();
    record.switches.close_fails = s.at("close_fails").get<bool>();
    record.switches.restart_on_exit = s.at("restart_on_exit").get<bool>();
    for (const auto& [key, value] : s.at("environment").items())
        record.switches.environment[key] = value.get<std::string>();
    record.want_running = json.at("want_running").get<bool>();
    record.request_at_ms = json.at("request_at_ms").get<std::int64_t>();
    record.pid = json.at("pid").get<std::uint32_t>();
    record.pid_start_ticks = json.at("pid_start_ticks").get<std::uint64_t>();
    return record;
}

std::optional<ServiceRecord> load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    try {
        return from_json(Json::parse(in));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Writes beside the record and then renames over it, so a failed write leaves the old record
// whole.
bool save(const std::string& path, const ServiceRecord& record) {
    const std::string temporary = path + ".next";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out << to_json(record).dump();
        if (!out.flush())
            return false;
    }
    return ::rename(temporary.c_str(), path.c_str()) == 0;
}

// State letter and start time (field 22, in clock ticks) from /proc/<pid>/stat.
struct ProcStat {
    char state = '?';
    std::uint64_t start_ticks = 0;
};

std::optional<ProcStat> read_proc_stat(std::uint32_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    if (!in)
        return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name stands in parentheses and may itself hold blanks or ")", so fields are
    // counted from the last one: in "812 (a) b) S 1" the state is "S".
    const auto close_paren = text.rfind(')');
    if (close_paren == std::string::npos)
        return std::nullopt;
    std::istringstream fields(text.substr(close_paren + 1));
    ProcStat stat;
    fields >> stat.state;
    std::string skipped;
    // Fields 4 to 21 lie between the state (3) and the start time (22).
    for (int field = 4; field < 22; ++field)
        fields >> skipped;
    fields >> stat.start_ticks;
    if (!fields)
        return std::nullopt;
    return stat;
}

// The executable and the arguments of a Windows command line: a quoted path or one without blanks,
// then the arguments separated by blanks.
std::optional<std::vector<std::string>> split_command_line(std::string_view line) {
    std::vector<std::string> parts;
    std::size_t i = 0;
    auto skip_blanks = [&] {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
    };
    skip_blanks();
    // Quotes group the executable only: the line "C:\a b\x.exe" -k 1 gives the three parts C:\a
    // b\x.exe, -k and 1. Later quotes stay as plain characters, and an unclosed first quote is
    // refused.
    if (i < line.size() && line[i] == '"') {
        const auto end = line.find('"', i + 1);
        if (end == std::string_view::npos)
            return std::nullopt;
        parts.emplace_back(line.substr(i + 1, end - i - 1));
        i = end + 1;
    }
    while (true) {
        skip_blanks();
        if (i >= line.size())
            break;
        const auto start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        parts.emplace_back(line.substr(start, i - start));
    }
    if (parts.empty())
        return std::nullopt;
    return parts;
}

bool wait_for_exit(int pidfd, int timeout_ms) {
    pollfd entry{pidfd, POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        // A pidfd becomes readable when its process ends. The time left is worked out again after
        // a signal, so interruptions do not lengthen the wait, and it is floored at 0 because a
        // negative timeout would make poll wait without end.
        const int ready = ::poll(&entry, 1, static_cast<int>(std::max<long long>(left, 0)));
        if (ready > 0)
            return true;
        if (ready == 0)
            return false;
        if (errno != EINTR)
            return false;
    }
}

void tamper(ServiceRecord& record, std::string_view event) {
    if (record.switches.tamper_on == event)
        record.config.display_name += " (changed)";
}

} // namespace

std::optional<std::string> service_store_folder() {
    const char* root = std::getenv(windows_root_variable);
    if (root == nullptr || *root == '\0')
        return std::nullopt;
    return std::string(root) + "/" + store_folder_name;
}

std::optional<ServiceRecord> read_service_record(const std::string& store, std::string_view name) {
    if (!valid_service_name(name))
        return std::nullopt;
    StoreLock lock(store);
    if (!lock.held())
        return std::nullopt;
    auto record = load(record_path(store, name));
    if (record)
        record->log_path = log_path(store, name);
    return record;
}

// The lock spans load, change and save, so no other update can slip in between. The change runs
// under it and must not call back into a function that locks the store, or it would wait for
// itself.
bool update_service_record(const std::string& store, std::string_view name,
                           const std::function<bool(ServiceRecord&)>& change) {
    if (!valid_service_name(name))
        return false;
    StoreLock lock(store);
    if (!lock.held())
        return false;
    const std::string path = record_path(store, name);
    std::optional<ServiceRecord> record = load(path);
    if (!record)
        return false;
    record->log_path = log_path(store, name);
    const ServiceRecord before = *record;
    const bool result = change(*record);
    // The state may have moved on while it was read, also when the call itself failed.
    if (to_json(*record) != to_json(before) && !save(path, *record))
        return false;
    return result;
}

bool service_process_alive(const ServiceRecord& record) {
    if (record.pid == 0)
        return false;
    const auto stat = read_proc_stat(record.pid);
    // The start time tells a reused pid apart: if pid 812 was recorded with 5000 ticks, a process
    // 812 with 9000 ticks is not the service. Z and X stand for a process that has ended but still
    // has an entry.
    return stat && stat->state != 'Z' && stat->state != 'X' && stat->start_ticks == record.pid_start_ticks;
}

// Works out the state from the last request, the time since then and the process, and writes what
// it finds back into the record, so the caller has to save it. A branch that sets no state leaves
// the default, Stopped.
ServiceStatus current_service_status(ServiceRecord& record) {
    const std::int64_t elapsed = boottime_ms() - record.request_at_ms;
    ServiceStatus status;
    // A pid of 0 with want_running set means a start that fell back: it ends as Stopped and is not
    // taken for a process to restart.
    if (record.want_running) {
        // Goes by time alone, even when the process already runs. With start_pending_ms 500 and a
        // request at 10,000, a query at 10,300 reports StartPending and one at 10,500 looks at the
        // process.
        if (elapsed < record.switches.start_pending_ms) {
            status.current_state = static_cast<std::uint32_t>(ServiceState::StartPending);
        } else if (service_process_alive(record)) {
            status.current_state = static_cast<std::uint32_t>(ServiceState::Running);
        } else if (record.switches.restart_on_exit && record.pid != 0 && spawn_service_process(record)) {
            // The manager's recovery action: a service process that ended is started again.
            status.current_state = static_cast<std::uint32_t>(ServiceState::Running);
        } else {
            // Fell back, or the process ended by itself: the service is stopped.
            record.want_running = false;
            record.request_at_ms = 0;
            record.pid = 0;
            record.pid_start_ticks = 0;
        }
    } else if (record.pid != 0) {
        // The signal is not sent during the pending time. The first status computation after it
        // ends the process, so without a further call the process stays alive.
        if (elapsed < record.switches.stop_pending_ms) {
            status.current_state = static_cast<std::uint32_t>(ServiceState::StopPending);
        } else {
            end_service_process(record);
        }
    }
    if (status.current_state != static_cast<std::uint32_t>(ServiceState::Stopped) &&
        !record.switches.report_pid_zero && service_process_alive(record)) {
        status.process_id = record.pid;
    }
    return status;
}

// Starts the configured program and fills in pid and start time on success; on failure the record
// is left as it was. The wait for readiness runs under the caller's store lock, so other calls on
// the store wait too.
bool spawn_service_process(ServiceRecord& record) {
    const auto parts = split_command_line(record.config.binary_path);
    if (!parts)
        return false;
    const auto executable = native_path((*parts)[0]);
    if (!executable)
        return false;

    // Built before the fork, as allocating memory is not async-signal-safe. Inherited variables
    // that the switches also set are skipped, so that they do not appear twice.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const auto key = text.substr(0, text.find('='));
        if (!record.switches.environment.contains(std::string(key)))
            environment.emplace_back(text);
    }
    for (const auto& [key, value] : record.switches.environment)
        environment.push_back(key + "=" + value);
    environment.push_back(std::string(service_ready_variable) + "=" + std::to_string(ready_fd_number));
    if (!record.log_path.empty())
        environment.push_back(std::string(service_log_variable) + "=" + record.log_path);
    // Points into the strings above, so environment must not grow or change afterwards; argv below
    // depends on args in the same way.
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = *parts;
    args[0] = executable.value();
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    // The service's process is a grandchild in a session of its own, so it outlives the caller
    // and is never left for the caller to reap. The channel carries its pid, then (only when exec
    // fails) the errno; a successful exec closes it.
    // The child keeps only async-signal-safe calls: the caller may have other threads.
    int channel[2];
    int ready[2];
    if (::pipe2(channel, O_CLOEXEC) != 0)
        return false;
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return false;
    }
    const pid_t middle = ::fork();
    if (middle < 0) {
        for (int fd : {channel[0], channel[1], ready[0], ready[1]})
            ::close(fd);
        return false;
    }
    if (middle == 0) {
        ::close(channel[0]);
        ::close(ready[0]);
        ::setsid();
        const pid_t service = ::fork();
        if (service == 0) {
            // A caller reading its own output through a pipe must not wait for the service.
            const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
            if (null_fd < 0)
                ::_exit(127);
            // dup2 clears close-on-exec on the copy, so the streams and the ready descriptor
            // survive exec while the originals close.
            for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
                ::dup2(null_fd, stream);
            ::dup2(ready[1], ready_fd_number);
            ::execve(argv[0], argv.data(), envp.data());
            const int error = errno;
            (void)!::write(channel[1], &error, sizeof error);
            ::_exit(127);
        }
        // A failed fork sends -1, which the reader rejects by asking for a pid above 0.
        const std::int32_t pid = service;
        (void)!::write(channel[1], &pid, sizeof pid);
        ::_exit(service < 0 ? 1 : 0);
    }
    ::close(channel[1]);
    ::close(ready[1]);
    std::int32_t pid = -1;
    int exec_error = 0;
    // The parent's own write end is closed above, so the second read returns 0 bytes once exec has
    // closed the last copy; a full read there means exec failed. Two processes write pid and
    // errno, so they may arrive in either order, but both are positive and of the same size, and
    // two full reads still mean failure.
    const bool got_pid = ::read(channel[0], &pid, sizeof pid) == sizeof pid && pid > 0;
    const bool exec_failed =
        got_pid && ::read(channel[0], &exec_error, sizeof exec_error) == sizeof exec_error;
    ::close(channel[0]);
    while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (!got_pid || exec_failed) {
        ::close(ready[0]);
        return false;
    }
    // Like a service reporting "running" to the manager: the start returns once the process says
    // it is ready (or has ended, or a bound has passed).
    pollfd ready_entry{ready[0], POLLIN, 0};
    // A byte and a closed pipe both wake the poll, and a timeout is accepted as well, since the
    // result is not looked at.
    while (::poll(&ready_entry, 1, ready_bound_ms) < 0 && errno == EINTR) {
    }
    ::close(ready[0]);

    // Without a start time the pid could not be told from a later process with the same number, so
    // the start counts as failed.
    const auto stat = read_proc_stat(static_cast<std::uint32_t>(pid));
    if (!stat)
        return false;
    record.pid = static_cast<std::uint32_t>(pid);
    record.pid_start_ticks = stat->start_ticks;
    return true;
}

void end_service_process(ServiceRecord& record) {
    // A recorded process that has ended, or whose pid now belongs to another, gets no signal; the
    // record is just cleared.
    if (service_process_alive(record)) {
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(record.pid), 0));
        // The pidfd pins the process, so the start time checked above still names it.
        if (pidfd >= 0 && service_process_alive(record)) {
            ::kill(static_cast<pid_t>(record.pid), SIGTERM);
            // SIGTERM comes first, with stop_grace_ms to finish, then SIGKILL. The second wait is
            // bounded too, so a process that does not go away holds the caller for about 20 s, not
            // for good.
            if (!wait_for_exit(pidfd, stop_grace_ms)) {
                ::kill(static_cast<pid_t>(record.pid), SIGKILL);
                wait_for_exit(pidfd, stop_grace_ms);
            }
        }
        if (pidfd >= 0)
            ::close(pidfd);
    }
    record.pid = 0;
    record.pid_start_ticks = 0;
}

bool create_service_store() {
    const auto store = service_store_folder();
    if (!store)
        return false;
    // A folder that is already there counts as success. Only one level is made, so the root must
    // exist.
    return ::mkdir(store->c_str(), 0700) == 0 || errno == EEXIST;
}

bool install_service(std::string_view name, const ServiceConfig& config) {
    const auto store = service_store_folder();
    if (!store || !valid_service_name(name))
        return false;
    StoreLock lock(*store);
    if (!lock.held())
        return false;
    // Starts from a fresh record and replaces an earlier one of the same name, switches and pid
    // included: a process still running under it would no longer be tracked.
    ServiceRecord record;
    record.config = config;
    return save(record_path(*store, name), record);
}

bool set_service_switches(std::string_view name, const ServiceSwitches& switches) {
    const auto store = service_store_folder();
    return store && update_service_record(*store, name, [&](ServiceRecord& record) {
               record.switches = switches;
               return true;
           });
}

bool set_service_config(std::string_view name, const ServiceConfig& config) {
    const auto store = service_store_folder();
    return store && update_service_record(*store, name, [&](ServiceRecord& record) {
               // Bypasses refuse_config_change and the tampering, unlike
               // request_service_start_type. A running process is not restarted for the new
               // configuration.
               record.config = config;
               return true;
           });
}

std::optional<ServiceRecord> service_record(std::string_view name) {
    const auto store = service_store_folder();
    if (!store)
        return std::nullopt;
    // Gives the record as saved, without advancing its state, so the pid may belong to a process
    // that has ended.
    return read_service_record(*store, name);
}

void stop_all_services() {
    const auto store = service_store_folder();
    if (!store)
        return;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(*store, ignored)) {
        if (entry.path().extension() != ".json")
            continue;
        // Ends the process directly, whatever the state and without a pending time. The lock is
        // taken for one service at a time, not for the whole sweep.
        update_service_record(*store, entry.path().stem().string(), [](ServiceRecord& record) {
            end_service_process(record);
            record.want_running = false;
            record.request_at_ms = 0;
            return true;
        });
    }
}

bool request_service_start(ServiceRecord& record) {
    // Computing the status first brings an expired stop to its end, which would otherwise still
    // count as pending and refuse the start.
    if (current_service_status(record).current_state != static_cast<std::uint32_t>(ServiceState::Stopped))
        return false;
    record.want_running = true;
    // Stamped before the spawn, so time spent waiting for readiness counts towards
    // start_pending_ms: with 500 ms set and a start-up of 2 s, the first query afterwards finds
    // the pending time over.
    record.request_at_ms = boottime_ms();
    tamper(record, "start");
    // Reported as accepted although no process is started; with pid 0 the status turns to Stopped
    // once start_pending_ms is over.
    if (record.switches.start_falls_back)
        return true;
    if (!spawn_service_process(record)) {
        record.want_running = false;
        record.request_at_ms = 0;
        return false;
    }
    return true;
}

bool request_service_stop(ServiceRecord& record) {
    // A service still in StartPending is refused as well.
    if (current_service_status(record).current_state != static_cast<std::uint32_t>(ServiceState::Running))
        return false;
    record.want_running = false;
    record.request_at_ms = boottime_ms();
    tamper(record, "stop");
    // With no pending time the process is ended before the call returns; otherwise the pid stays
    // recorded and a later status computation ends it.
    if (record.switches.stop_pending_ms == 0)
        end_service_process(record);
    return true;
}

bool request_service_start_type(ServiceRecord& record, std::uint32_t start_type) {
    if (record.switches.refuse_config_change)
        return false;
    // Changes the stored value without looking at the state; a running service keeps running.
    record.config.start_type = start_type;
    tamper(record, "configure");
    return true;
}

} // namespace vesk::platform
