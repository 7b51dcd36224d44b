/*
 * Runs each HTTP request on its own thread with libcurl and keeps the latest outcome per URL.
 * start() records a pending entry under a new generation number and launches the worker; the
 * worker gathers headers and body through callbacks, packs them into one JSON text and passes it
 * to finish(), which stores it only while the entry still has that generation. status() reads the
 * same map. The destructor raises a stop flag that running transfers poll, then joins the workers.
 * The map, the counter and the worker list are shared under m_mutex.
 */
#include "http_requests.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>

namespace standin {
namespace {

// Lives on the worker's stack; libcurl calls both callbacks from inside curl_easy_perform() on
// that same thread, so it needs no lock.
struct Response {
    std::string body;
    HttpRequests::Json headers = HttpRequests::Json::object();
};

// A body may arrive in several pieces, hence the append. Returning anything but the full byte
// count would make libcurl abort the transfer.
size_t onBody(char* data, size_t size, size_t count, void* user) {
    static_cast<Response*>(user)->body.append(data, size * count);
    return size * count;
}

// The predicate takes unsigned char because isspace() is undefined for negative values. Text that
// is all spaces is emptied by the first erase, and the second then has nothing to do.
std::string trim(std::string text) {
    const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    text.erase(text.begin(), std::find_if(text.begin(), text.end(), notSpace));
    text.erase(std::find_if(text.rbegin(), text.rend(), notSpace).base(), text.end());
    return text;
}

// Called once per header line: "Content-Type: text/html\r\n" is stored as "content-type" with
// "text/html". The closing blank line has no colon and is skipped; a repeated name keeps its last
// value.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* response = static_cast<Response*>(user);
    const std::string line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
        response->headers = HttpRequests::Json::object(); // a new response (after 100 Continue)
    } else if (const auto colon = line.find(':'); colon != std::string::npos) {
        std::string name = trim(line.substr(0, colon));
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        response->headers[name] = trim(line.substr(colon + 1));
    }
    return size * count;
}

// A nonzero result makes curl_easy_perform() fail, so an aborted request ends with the null state
// of a failed one.
int onProgress(void* stopping, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<std::atomic<bool>*>(stopping)->load() ? 1 : 0;
}

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

} // namespace

HttpRequests::HttpRequests() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

HttpRequests::~HttpRequests() {
    m_stopping = true;
    std::list<Worker> workers;
    {
        // The list is taken out under the lock but joined outside it: a worker still needs m_mutex
        // in finish(), so joining while holding it would deadlock.
        std::lock_guard lock(m_mutex);
        workers.swap(m_workers);
    }
    for (auto& worker : workers)
        worker.thread.join();
    curl_global_cleanup();
}

void HttpRequests::start(const std::string& url, const std::string& method,
                         const std::optional<std::string>& body, const Json& headers,
                         const std::string& proxy) {
    std::lock_guard lock(m_mutex);
    reapFinished();
    // Two starts for one URL may get 1 and 2; when the first ends, finish() sees 2 in the entry
    // and drops its result.
    const uint64_t generation = ++m_generation;
    m_entries[url] = Entry{generation, " "};

    std::vector<std::string> headerLines;
    bool gzip = false; // the caller asks for a gzip body: it gets the body inflated, as the core does
    if (headers.is_object())
        for (const auto& [name, value] : headers.items()) {
            const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
            headerLines.push_back(name + ": " + text);
            if (lower(name) == "accept-encoding" && lower(text).find("gzip") != std::string::npos)
                gzip = true;
        }

    auto done = std::make_shared<std::atomic<bool>>(false);
    // Everything is captured by value because the caller's arguments may be gone when the thread
    // runs; `this` stays valid because the destructor joins.
    std::thread thread([this, url, verb = upper(method), body, headerLines, gzip, proxy, generation, done] {
        Json state; // null: failed
        if (CURL* curl = curl_easy_init()) {
            Response response;
            curl_slist* list = nullptr;
            for (const auto& line : headerLines)
                list = curl_slist_append(list, line.c_str());
            curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
            // Sets the method word even where POSTFIELDS would imply POST, so a PUT with a body
            // goes out as PUT.
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, verb.c_str());
            if (gzip)
                curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
            if (body) {
                // libcurl does not copy this buffer, so it must point into the captured body. The
                // explicit size keeps bodies with NUL bytes whole.
                curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
                curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
            }
            if (!proxy.empty())
                curl_easy_setopt(curl, CURLOPT_PROXY, ("socks5h://" + proxy).c_str());
            curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(curl, CURLOPT_TIMEOUT, kTimeoutSeconds);
            curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);
            curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
            curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response);
            // Progress callbacks are off by default; without this onProgress() would not run and
            // the destructor would wait for the transfer or its timeout.
            curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
            curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &m_stopping);
            // An HTTP error such as 404 still counts as CURLE_OK and is reported with its status
            // code; null is for transfers that failed.
            if (curl_easy_perform(curl) == CURLE_OK) {
                long code = 0;
                curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
                Json answer{{"status_code", code}, {"headers", response.headers}, {"body", response.body}};
                // Bytes that are not UTF-8 are replaced; the strict handler would throw, and an
                // exception leaving the thread would end the process.
                state = answer.dump(-1, ' ', false, Json::error_handler_t::replace);
            }
            curl_slist_free_all(list);
            curl_easy_cleanup(curl);
        }
        finish(url, generation, std::move(state));
        done->store(true);
    });
    m_workers.push_back(Worker{std::move(thread), std::move(done)});
}

void HttpRequests::finish(const std::string& url, uint64_t generation, Json state) {
    std::lock_guard lock(m_mutex);
    auto entry = m_entries.find(url);
    if (entry != m_entries.end() && entry->second.generation == generation)
        entry->second.state = std::move(state);
}

HttpRequests::Json HttpRequests::status(const std::string& url) const {
    std::lock_guard lock(m_mutex);
    const auto entry = m_entries.find(url);
    return entry == m_entries.end() ? Json() : entry->second.state;
}

// Transfers in flight go on, but finish() then finds no entry and discards their results.
void HttpRequests::clear() {
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

// Joining under the caller's lock cannot deadlock: a worker sets `done` only after finish() has
// released m_mutex.
void HttpRequests::reapFinished() {
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        if (it->done->load()) {
            it->thread.join();
            it = m_workers.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace standin
