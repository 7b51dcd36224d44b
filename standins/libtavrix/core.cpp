/*
 * Runs the application's calls and posts their replies. callWithPort and callSync follow the same
 * path: the arguments become a JSON object and are logged, an override from m_control is used if
 * there is one, and otherwise the handler registered under the operation's name runs. Replies go
 * to a port through m_poster or return as a sync record; events go to the ports opened with
 * openGlobalStream. m_mutex guards those ports, the temporary password and the texture key.
 */
#include "core.h"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace standin {
namespace {

constexpr size_t kDefaultTemporaryPasswordLength = 6;
constexpr size_t kMaxTemporaryPasswordLength = 32;

Json argsObject(std::initializer_list<NamedArg> args) {
    Json object = Json::object();
    for (const auto& arg : args)
        object[arg.name] = arg.value;
    return object;
}

// Action 0 with the value, action 1 with code, message and details, action 2 ends a stream.
WireValue* replySuccess(WireValue* value) {
    return makeArray({makeInt(0), value});
}

WireValue* replyFailure(const Failure& failure) {
    return makeArray(
        {makeInt(1), makeText(failure.code), makeText(failure.message), encodeJson(failure.details)});
}

} // namespace

std::string CallContext::text(const char* name) const {
    const auto it = args.find(name);
    return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool CallContext::flag(const char* name) const {
    const auto it = args.find(name);
    return it != args.end() && it->is_boolean() && it->get<bool>();
}

// The poster reports a port through this callback, and forgetPort then removes it from the
// sessions and global streams.
Core::Core() : m_poster([this](int64_t port) { forgetPort(port); }) {
    if (sodium_init() < 0)
        std::fprintf(stderr, "veskara-standin: libsodium failed to start\n");
    addGlobalHandlers(m_handlers);
    addOptionHandlers(m_handlers);
    addIdentityHandlers(m_handlers);
    addPeerHandlers(m_handlers);
    addHttpHandlers(m_handlers);
    addSessionHandlers(m_handlers);
    addSessionStateHandlers(m_handlers);
    // Wraps entries already in the table, so it must come after the functions that register them;
    // a later plain assignment would drop the seeding.
    addAddressBookSeedHandlers(m_handlers);
    addInputHandlers(m_handlers);
    addSessionDialogHandlers(m_handlers);
    addFileHandlers(m_handlers);
    addPortForwardHandlers(m_handlers);
    addCmHandlers(m_handlers); // after the global ones: the privacy-mode list comes from its fixture
    addTransferHandlers(m_handlers);
    addTerminalHandlers(m_handlers);
}

Core::~Core() {
    // Stopped by hand while the members still exist: the connection manager's worker, for one, is
    // joined here before anything it uses is destroyed.
    m_terminals.stop();
    m_cmClients.stop();
    m_transfers.stop();
    m_quality.stop();
    m_delayedPosts.stop();
    m_sessions.stop();
}

Core& core() {
    static Core instance;
    return instance;
}

Json Core::runHandler(CallContext& context) {
    const auto handler = m_handlers.find(context.op.name);
    if (handler == m_handlers.end())
        return defaultAnswer(context.op.result);
    return handler->second(context);
}

void Core::postEvents(CallContext& context) {
    for (const auto& [stream, event] : context.events)
        postGlobalEvent(stream, event.is_string() ? event.get<std::string>() : event.dump());
}

void Core::callWithPort(int64_t port, const OpInfo& op, std::initializer_list<NamedArg> list) {
    const Json args = argsObject(list);
    m_control.logCall(op.name, args);
    const bool stream = op.kind == CallKind::Stream;
    // Taken once per call, as take uses up a pushed answer. An override skips the handler, so its
    // events and afterAnswer steps do not happen either.
    const auto override = m_control.take(op.name);
    if (const auto* failure = std::get_if<Failure>(&override)) {
        m_poster.post(port, replyFailure(*failure));
        return;
    }
    if (const auto* answer = std::get_if<Json>(&override)) {
        if (stream)
            postStreamItems(port, *answer);
        else
            m_poster.post(port, replySuccess(encodeResult(op.result, *answer)));
        return;
    }
    CallContext context{*this, op, args, port, {}, {}};
    try {
        const Json result = runHandler(context);
        // The answer is posted before the events and afterAnswer steps, so they follow it. For a
        // stream, only a failure is posted from this block.
        if (!stream)
            m_poster.post(port, replySuccess(encodeResult(op.result, result))); // a stream keeps its port
    } catch (const std::exception& error) {
        // A throwing handler answers with its message, and events it had collected are dropped.
        m_poster.post(port, replyFailure(Failure{"STANDIN_ERROR", error.what(), nullptr}));
        return;
    }
    postEvents(context);
    for (const auto& after : context.afterAnswer)
        after();
}

// A stream's answer is its items, [item, ...] or {"items": [...], "end": true}.
void Core::postStreamItems(int64_t port, const Json& answer) {
    // An object without "items" posts none; a bare array is posted item by item and leaves the
    // stream open.
    const Json items = answer.is_object() ? answer.value("items", Json::array()) : answer;
    if (items.is_array())
        for (const auto& item : items)
            m_poster.post(port, replySuccess(encodeJson(item)));
    if (answer.is_object() && answer.value("end", false))
        m_poster.post(port, makeArray({makeInt(2)}));
}

WireValue* Core::callSync(const OpInfo& op, std::initializer_list<NamedArg> list) {
    const Json args = argsObject(list);
    m_control.logCall(op.name, args);
    CallContext context{*this, op, args, 0, {}};
    const auto override = m_control.take(op.name);
    if (const auto* failure = std::get_if<Failure>(&override))
        return makeSyncFailure(failure->message);
    if (const auto* answer = std::get_if<Json>(&override))
        return makeSyncSuccess(encodeResult(op.result, *answer));
    try {
        WireValue* record = makeSyncSuccess(encodeResult(op.result, runHandler(context)));
        postEvents(context);
        return record;
    } catch (const std::exception& error) {
        return makeSyncFailure(error.what());
    }
}

void Core::setPostFunction(PostFunction post) {
    m_poster.setPostFunction(post);
    // The application's stand-in for the Windows version query reads this; a build chosen in the
    // configuration reaches it before its start-up asks.
    const auto config = this->config();
    // The final 0 tells setenv to keep a value already in the environment, which thus wins over
    // the configuration.
    if (const auto build = config.find("windows_build"); build != config.end() && build->is_number_integer())
        ::setenv("VESKARA_WINDOWS_BUILD", std::to_string(build->get<int64_t>()).c_str(), 0);
}

std::filesystem::path Core::home() const {
    // This variable names the whole path; the other bases get "veskara-standin" appended. With
    // only HOME=/home/u set, the result is /home/u/.config/veskara-standin. Empty variables count
    // as unset.
    if (const char* home = std::getenv("VESKARA_CORE_HOME"); home && *home)
        return home;
    std::filesystem::path base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        base = xdg;
    else if (const char* user = std::getenv("HOME"); user && *user)
        base = std::filesystem::path(user) / ".config";
    else
        base = std::filesystem::temp_directory_path();
    return base / "veskara-standin";
}

StandinConfig::Json Core::config() {
    if (const char* file = std::getenv("VESKARA_CORE_CONFIG"); file && *file)
        return m_config.read(file);
    return m_config.read(home() / "standin-config.json");
}

// The path is worked out anew on each call, so a changed environment moves the stores.
JsonFileStore Core::options() const {
    return JsonFileStore(home() / "options.json");
}
JsonFileStore Core::peers() const {
    return JsonFileStore(home() / "peers.json");
}
JsonFileStore Core::state() const {
    return JsonFileStore(home() / "state.json");
}

void Core::openGlobalStream(const std::string& name, int64_t port) {
    std::lock_guard lock(m_mutex);
    m_globalStreams[name].push_back(port);
}

int Core::postGlobalEvent(const std::string& name, const std::string& text) {
    // The ports are copied so that posting happens without m_mutex, which the poster's callback
    // forgetPort takes.
    std::vector<int64_t> ports;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [stream, streamPorts] : m_globalStreams)
            if (name.empty() || stream == name)
                ports.insert(ports.end(), streamPorts.begin(), streamPorts.end());
    }
    for (const auto port : ports)
        m_poster.post(port, replySuccess(makeText(text)));
    return static_cast<int>(ports.size());
}

void Core::forgetPort(int64_t port) {
    m_sessions.forgetPort(port);
    std::lock_guard lock(m_mutex);
    for (auto& [name, ports] : m_globalStreams)
        std::erase(ports, port);
}

std::string Core::temporaryPassword(size_t length) {
    // A length of 0 or above 32 falls back to 6, so both ask for the same password as 6 does.
    if (length == 0 || length > kMaxTemporaryPasswordLength)
        length = kDefaultTemporaryPasswordLength;
    std::lock_guard lock(m_mutex);
    // Made anew when missing or when the chosen length changed.
    if (m_temporaryPassword.size() != length) {
        static constexpr char kAlphabet[] = "abcdefghijkmnpqrstuvwxyz23456789";
        m_temporaryPassword.clear();
        // sizeof counts the terminating zero, so 1 is taken off: the index runs from 0 to 31 over
        // 32 characters, which leave out l, o, 0 and 1.
        for (size_t i = 0; i < length; ++i)
            m_temporaryPassword += kAlphabet[randombytes_uniform(sizeof kAlphabet - 1)];
    }
    return m_temporaryPassword;
}

void Core::renewTemporaryPassword() {
    std::lock_guard lock(m_mutex);
    // An empty password differs from any valid length, so the next temporaryPassword call makes a
    // new one.
    m_temporaryPassword.clear();
}

int32_t Core::nextTextureKey() {
    std::lock_guard lock(m_mutex);
    return ++m_textureKey;
}

void Core::reset() {
    // Starting with an empty fixture joins the script's worker and empties the client list.
    m_cmClients.start(Json::object());
    m_transfers.reset();
    m_terminals.reset();
    m_sessions.reset();
    m_poster.drain();
    m_control.reset();
    m_http.clear();
    m_forwards.reset();
    // Locked only after the drain, because forgetPort needs this mutex when the poster calls it.
    std::lock_guard lock(m_mutex);
    m_globalStreams.clear();
    m_temporaryPassword.clear();
    m_textureKey = 0;
}

} // namespace standin
