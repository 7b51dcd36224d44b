// The stand-in core: one object per process (the core library is loaded once and shared by every
// window instance), reached by the exports through core(). Calls may come from any thread.
#pragma once

#include "cm_clients.h"
#include "control.h"
#include "delayed_posts.h"
#include "http_requests.h"
#include "json_file_store.h"
#include "port_forwards.h"
#include "poster.h"
#include "quality_reporter.h"
#include "session_table.h"
#include "standin_config.h"
#include "terminal_host.h"
#include "transfer_engine.h"
#include "type_words.h"
#include "wire_value.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace standin {

struct OpInfo {
    const char* name; // the wire name, without "wire_"
    CallKind kind;
    TypeWord result;
};

struct NamedArg {
    const char* name;
    Json value;
};

class Core;

// One call as a handler sees it. Events added here are posted after the call's own answer.
struct CallContext {
    Core& core;
    const OpInfo& op;
    const Json& args; // object of argument name to decoded value, in wire order
    int64_t port = 0; // reply port of asynchronous and stream calls
    std::vector<std::pair<std::string, Json>> events; // (global stream name or "" for all, event)
    std::vector<std::function<void()>> afterAnswer;   // run once the answer is queued

    std::string text(const char* name) const;
    bool flag(const char* name) const;
    // Posts `event` to every open global event stream after the answer.
    void broadcast(Json event) { events.emplace_back("", std::move(event)); }
};

using Handler = std::function<Json(CallContext&)>;
using HandlerTable = std::map<std::string, Handler, std::less<>>;

class Core {
public:
    Core();
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    // Asynchronous and stream calls: every answer goes through the posting worker.
    void callWithPort(int64_t port, const OpInfo& op, std::initializer_list<NamedArg> args);
    WireValue* callSync(const OpInfo& op, std::initializer_list<NamedArg> args);

    void setPostFunction(PostFunction post);
    Control& control() { return m_control; }
    Poster& poster() { return m_poster; }
    HttpRequests& http() { return m_http; }
    PortForwards& forwards() { return m_forwards; }
    SessionTable& sessions() { return m_sessions; }
    QualityReporter& quality() { return m_quality; }
    DelayedPosts& delayedPosts() { return m_delayedPosts; }
    CmClients& cmClients() { return m_cmClients; }
    TransferEngine& transfers() { return m_transfers; }
    TerminalHost& terminals() { return m_terminals; }

    // $VESKARA_CORE_HOME, else the user's config folder + "/veskara-standin"; read at every use.
    std::filesystem::path home() const;
    StandinConfig::Json config();
    JsonFileStore options() const; // option stores
    JsonFileStore peers() const;   // peer store
    JsonFileStore state() const;   // identity, passwords, counters and caches

    // Global event streams by the name the window opened them with.
    void openGlobalStream(const std::string& name, int64_t port);
    // Posts the text to every open stream of that name ("" for every open stream); returns how many.
    int postGlobalEvent(const std::string& name, const std::string& text);
    void forgetPort(int64_t port);

    // Per-process values a real core keeps in memory.
    // The one-time password, `length` characters (0 or out of range: the default length).
    std::string temporaryPassword(size_t length);
    void renewTemporaryPassword(); // the next read makes a new one
    int32_t nextTextureKey();

    void reset(); // test control: overrides, call log, streams and in-memory values

private:
    Json runHandler(CallContext& context);
    void postEvents(CallContext& context);
    void postStreamItems(int64_t port, const Json& answer);

    HandlerTable m_handlers; // filled once in the constructor, read-only afterwards
    Control m_control;
    StandinConfig m_config;
    HttpRequests m_http;
    PortForwards m_forwards;

    mutable std::mutex m_mutex; // guards the streams, the one-time password and the texture key
    std::map<std::string, std::vector<int64_t>> m_globalStreams;
    std::string m_temporaryPassword;
    int32_t m_textureKey = 0;

    SessionTable m_sessions{m_poster};       // posts through m_poster; stopped first by the destructor
    QualityReporter m_quality{m_sessions};   // stopped by the destructor before the sessions
    DelayedPosts m_delayedPosts{m_sessions}; // stopped by the destructor before the sessions
    // Posts on the "cm" streams; its script is stopped by the destructor first.
    CmClients m_cmClients{[this](const std::string& event) { postGlobalEvent("cm", event); }};
    TransferEngine m_transfers{m_sessions}; // stopped by the destructor before the sessions
    TerminalHost m_terminals{m_sessions};   // stopped by the destructor first
    Poster m_poster; // last member: its worker stops first, before what it calls back into goes away
};

Core& core();

// Each family of operations adds its handlers here; an operation without a handler answers the
// default of its result type.
void addGlobalHandlers(HandlerTable& table);
void addOptionHandlers(HandlerTable& table);
void addIdentityHandlers(HandlerTable& table);
void addPeerHandlers(HandlerTable& table);
void addHttpHandlers(HandlerTable& table);
void addSessionHandlers(HandlerTable& table);
void addSessionStateHandlers(HandlerTable& table);
void addAddressBookSeedHandlers(HandlerTable& table);
void addInputHandlers(HandlerTable& table);
void addSessionDialogHandlers(HandlerTable& table);
// The API server: the global option "api-server", else the configuration's "api_server".
std::string apiServer(Core& core);
void addFileHandlers(HandlerTable& table);
void addPortForwardHandlers(HandlerTable& table);
// A port-forward or RDP session that starts listens on its rules (nothing for other kinds).
void openPortForwarding(Core& core, const std::string& sessionId);
void addCmHandlers(HandlerTable& table);
// After the session and file handlers, whose close and add it wraps.
void addTransferHandlers(HandlerTable& table);
void addTerminalHandlers(HandlerTable& table);
// Whether the peer's session toggle "terminal-persistent" is on.
bool terminalsPersist(Core& core, const std::string& peerId);

} // namespace standin
