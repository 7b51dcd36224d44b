// HTTP requests the application runs through the core: each runs on its own thread; its state is
// asked for by URL text.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace standin {

class HttpRequests {
public:
    using Json = nlohmann::ordered_json;

    static constexpr long kTimeoutSeconds = 60;
    static constexpr long kConnectTimeoutSeconds = 15;

    HttpRequests();
    ~HttpRequests(); // aborts running transfers and joins their threads
    HttpRequests(const HttpRequests&) = delete;
    HttpRequests& operator=(const HttpRequests&) = delete;

    // `headers` is a JSON object of name to text; `proxy` a SOCKS5 "host:port" or "".
    // A newer request to the same URL replaces the state of an older one, which is then never reported.
    void start(const std::string& url, const std::string& method, const std::optional<std::string>& body,
               const Json& headers, const std::string& proxy);
    // null when the request failed or none is known for `url`, " " while it runs, else the response
    // as the JSON text {"status_code", "headers", "body"}.
    Json status(const std::string& url) const;
    void clear();

private:
    struct Entry {
        uint64_t generation = 0;
        Json state;
    };
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void finish(const std::string& url, uint64_t generation, Json state);
    void reapFinished(); // caller holds m_mutex

    std::atomic<bool> m_stopping{false}; // aborts transfers in flight
    mutable std::mutex m_mutex;          // guards everything below
    std::map<std::string, Entry> m_entries;
    uint64_t m_generation = 0;
    std::list<Worker> m_workers;
};

} // namespace standin
