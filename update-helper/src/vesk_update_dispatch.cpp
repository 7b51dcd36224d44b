/*
 * Runs one update operation from its arguments to an exit code. run_update_helper builds the
 * Runtime and blocks on main_flow, which answers --version and --identity at once and lets other
 * operations through only after its checks. The switch then hands over to the operation's own
 * function, and slow work goes to run_blocking while the coroutine waits. Refusals go to err and
 * requested output to out. --prepare and --update share prepare_steps and differ in whether a
 * launch follows.
 */
#include "vesk_update_dispatch.h"

#include "platform/elevation.h"
#include "platform/test_hooks.h"
#include "vesk_update_build_values.h"
#include "vesk_update_cli.h"
#include "vesk_update_handoff.h"
#include "vesk_update_health.h"
#include "vesk_update_host_start.h"
#include "vesk_update_json.h"
#include "vesk_update_launch.h"
#include "vesk_update_prepare.h"
#include "vesk_update_runtime.h"
#include "vesk_update_service_image.h"

#include <sodium.h>

#include <memory>

namespace vesk {
namespace {

constexpr std::string_view usage_line =
    "Expected --initialize/--start-host, --recover/--launch <id>, --prepare <envelope> <archive>, "
    "--apply <id> <parent-pid> <parent-start>, or --version";

// Returns the given code after writing the line, so a caller can report and leave in one
// statement.
int fail(Console console, std::string_view line, int code) {
    console.err << line << '\n' << std::flush;
    return code;
}

// The operations whose workers come with later parts of the helper. Each answers with a line
// and a refusal, never with success.
int not_implemented(Console console, std::string_view operation) {
    console.err << "Update helper operation not implemented: " << operation << '\n' << std::flush;
    return exit_code::refused;
}

bool initialize_cryptography() {
    // An injected "crypto-init" fault makes this step fail, and main_flow then ends with the
    // cryptography exit code.
    if (platform::injected_fault("crypto-init", ""))
        return false;
    // 1 means already initialised, which is success too.
    return sodium_init() >= 0;
}

asio::awaitable<int> run_apply(const Command& command, Console console) {
    const auto& args = command.arguments;
    if (!parse_process_identity(args[2], args[3])) {
        co_return fail(console, "Invalid update parent identity", exit_code::usage);
    }
    // Six arguments add a client identity at indexes 4 and 5. Zero parses as a number, so it is
    // refused explicitly.
    if (args.size() == 6) {
        const auto client = parse_process_identity(args[4], args[5]);
        if (!client || client->process_id == 0 || client->process_start == 0) {
            co_return fail(console, "Invalid update client identity", exit_code::usage);
        }
    }
    co_return not_implemented(console, args[0]);
}

asio::awaitable<int> run_launch(Runtime& runtime, const Command& command, Console console) {
    const std::string id = command.arguments[1];
    // The closure holds its own copy of the id; the client is empty because --launch carries no
    // client identity.
    auto work = [id] { return launch_update(id, std::nullopt); };
    const auto launched = co_await run_blocking(runtime, std::move(work));
    // Two results in one: the outer says whether the worker delivered, the inner whether
    // launch_update succeeded. Both failures give the same line, without the word.
    if (!launched || !*launched)
        co_return fail(console, "Update helper handoff refused", exit_code::refused);
    console.out << **launched << '\n' << std::flush;
    co_return exit_code::success;
}

asio::awaitable<int> run_start_host(Runtime& runtime, Console console) {
    const auto started = co_await start_host(runtime);
    if (started.result)
        co_return exit_code::success;
    // Reached only when the start itself failed, as an extra line before the reason.
    if (started.restore_failed)
        console.err << "Initial host startup could not be restored\n";
    console.err << "Installed host startup refused: " << started.result.error() << '\n' << std::flush;
    co_return exit_code::refused;
}

asio::awaitable<int> run_initialize(Runtime& runtime, Console console) {
    const auto initialized = co_await initialize(runtime);
    if (!initialized || !*initialized)
        co_return fail(console, "Update initialization refused", exit_code::refused);
    console.out << "Update admission initialized\n" << std::flush;
    co_return exit_code::success;
}

// The preparation's steps, each awaited before the next; the transaction id, or the first word.
asio::awaitable<Result<std::string>> prepare_steps(Runtime& runtime, const Command& command,
                                                   std::optional<ClientIdentity> client) {
    // Reported when run_blocking brings back no result at all. A refusal by the work itself sits
    // one level deeper and is passed on with its own word.
    const ErrorWord joined_not = "prepare-worker";
    const std::string envelope_path = command.arguments[1];
    const std::string archive_path = command.arguments[2];
    auto check_sources = [envelope_path, archive_path] {
        return check_local_sources(envelope_path, archive_path);
    };
    auto sources = co_await run_blocking(runtime, std::move(check_sources));
    if (!sources)
        co_return joined_not;
    if (!*sources)
        co_return sources->error();
    auto read_image = [] { return read_service_image(); };
    auto image = co_await run_blocking(runtime, std::move(read_image));
    if (!image)
        co_return joined_not;
    if (!*image)
        co_return image->error();
    const ServiceImage& installed = **image;
    // The health check comes after the image is read because it needs the service and version
    // found there.
    auto health = co_await run_health_check(runtime, installed.service, installed.version);
    if (!health)
        co_return health.error();
    // The worker owns the sources and the report until it returns: it releases them itself.
    auto shared_sources = std::make_shared<LocalSources>(std::move(**sources));
    auto shared_report = std::make_shared<HealthReport>(std::move(*health));
    auto prepare = [&installed, shared_sources, shared_report] {
        return prepare_update(installed.version, installed.canonical_executable, *installed.service,
                              *shared_report, std::move(*shared_sources));
    };
    auto prepared = co_await run_blocking(runtime, std::move(prepare));
    if (!prepared)
        co_return joined_not;
    // A refusal leaves here for both operations, and so does a successful --prepare with its id.
    // Only a successful --update goes on to launch.
    if (!*prepared || command.operation != Operation::Update)
        co_return std::move(*prepared);
    const std::string id = **prepared;
    auto launch = [id, client] { return launch_update(id, client); };
    const auto launched = co_await run_blocking(runtime, std::move(launch));
    if (!launched)
        co_return joined_not;
    if (!*launched)
        co_return launched->error();
    // The value launch_update returned is dropped; the id of the prepared transaction is the
    // answer.
    co_return id;
}

asio::awaitable<int> run_prepare_or_update(Runtime& runtime, const Command& command, Console console) {
    const auto& args = command.arguments;
    std::optional<ClientIdentity> client;
    if (command.operation == Operation::Update) {
        // Indexes 3 and 4 follow the two paths. They are checked before the preparation starts, so
        // a bad identity ends with the usage code and nothing prepared.
        const auto parsed = parse_process_identity(args[3], args[4]);
        if (!parsed || parsed->process_id == 0 || parsed->process_start == 0) {
            co_return fail(console, "Invalid update client identity", exit_code::usage);
        }
        client = ClientIdentity{parsed->process_id, parsed->process_start};
    }
    const auto prepared = co_await prepare_steps(runtime, command, client);
    if (!prepared) {
        console.err << "Update preparation refused: " << prepared.error() << '\n' << std::flush;
        co_return exit_code::refused;
    }
    // --update prints nothing on success; its exit code is the only sign.
    if (command.operation == Operation::Prepare)
        console.out << *prepared << '\n' << std::flush;
    co_return exit_code::success;
}

asio::awaitable<int> main_flow(Runtime& runtime, std::span<const std::string> arguments, Console console) {
    // Answered before the elevation check, so --version and --identity also work in an ordinary
    // process.
    if (arguments.size() == 1 && arguments[0] == "--version") {
        console.out << "Veskara Update Helper " << helper_version() << '\n' << std::flush;
        co_return exit_code::success;
    }
    if (arguments.size() == 1 && arguments[0] == "--identity") {
        Json identity = Json::object(); // keys in sorted order
        identity["service_name"] = host_service_name();
        identity["version"] = helper_version();
        console.out << write_json(identity) << '\n' << std::flush;
        co_return exit_code::success;
    }
    // A wrong count is a usage error as well: "--launch" without an id matches no row of the
    // table.
    const auto command = match_command(arguments);
    if (!command)
        co_return fail(console, usage_line, exit_code::usage);
    if (!platform::is_elevated()) {
        co_return fail(console, "Update helper requires an elevated process", exit_code::not_elevated);
    }
    if (!initialize_cryptography()) {
        co_return fail(console, "Update cryptography initialization failed", exit_code::cryptography);
    }
    switch (command->operation) {
    case Operation::StartHost:
        co_return co_await run_start_host(runtime, console);
    case Operation::Initialize:
        co_return co_await run_initialize(runtime, console);
    case Operation::Recover:
        co_return not_implemented(console, command->arguments[0]);
    case Operation::Launch:
        co_return co_await run_launch(runtime, *command, console);
    case Operation::Apply:
        co_return co_await run_apply(*command, console);
    case Operation::Prepare:
    case Operation::Update:
        co_return co_await run_prepare_or_update(runtime, *command, console);
    case Operation::Version:
    case Operation::Identity:
        break; // answered above
    }
    co_return fail(console, usage_line, exit_code::usage);
}

} // namespace

int run_update_helper(std::span<const std::string> arguments, Console console) {
    // Declared outside the try block because the flow needs it afterwards. The catch covers
    // construction only, not exceptions thrown by the flow.
    std::unique_ptr<Runtime> runtime;
    try {
        runtime = std::make_unique<Runtime>();
    } catch (...) {
        return fail(console, "Failed building the Runtime", exit_code::runtime);
    }
    // Returns only when the flow has produced its code, so the runtime, the arguments and the
    // console it refers to stay alive throughout.
    return runtime->block_on(main_flow(*runtime, arguments, console));
}

int apply_exit_code(const UpdateOutcome& outcome) {
    return std::holds_alternative<Committed>(outcome) ? exit_code::success : exit_code::refused;
}

// Committed gives 0 from apply_exit_code but 4 here: a recovery run succeeds by rolling back or by
// finding nothing to recover.
int recovery_exit_code(const UpdateOutcome& outcome) {
    if (std::holds_alternative<RolledBack>(outcome))
        return exit_code::success;
    if (const auto* rejected = std::get_if<Rejected>(&outcome)) {
        if (rejected->word == "recovery-not-needed")
            return exit_code::success;
    }
    return exit_code::refused;
}

} // namespace vesk
