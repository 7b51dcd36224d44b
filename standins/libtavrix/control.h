// What tests set and read through the standin_ exports: answers and failures put in place of an
// operation's own behaviour, and the log of the calls the application made.
#pragma once

#include <nlohmann/json.hpp>

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace standin {

struct Failure {
    std::string code;
    std::string message;
    nlohmann::ordered_json details;
};

class Control {
public:
    using Json = nlohmann::ordered_json;
    using Override = std::variant<std::monostate, Failure, Json>;

    static constexpr size_t kMaxLoggedCalls = 20000; // oldest calls are dropped beyond this

    void logCall(const std::string& op, const Json& args);
    Json callLog() const;
    void clearCallLog();

    void setAnswer(const std::string& op, Json answer);
    void pushAnswer(const std::string& op, Json answer); // used once, before any answer set for good
    void setFailure(const std::string& op, Failure failure);
    void clear(const std::string& op);
    void reset();

    // What replaces one call of `op`, if anything; a pushed answer is used up by this.
    Override take(const std::string& op);

    // A write of an option `key` that reads see only after `reads` reads of the old value; a
    // negative count: never. 0 ends the lag (a held write is dropped).
    struct HeldWrite {
        int scope = 0;
        std::string id;
        std::string value;
        int readsLeft = 0; // negative: never shown
    };
    void setWriteLag(const std::string& key, int reads);
    // True when the key lags: the write is held back instead of made.
    bool holdWrite(const std::string& key, HeldWrite write);
    // On a read of `key` in `scope`: the held write that is due now, to be made before answering.
    std::optional<HeldWrite> dueWrite(const std::string& key, int scope, const std::string& id);

private:
    mutable std::mutex m_mutex; // guards everything below
    std::deque<Json> m_log;
    std::map<std::string, std::deque<Json>> m_pushed;
    std::map<std::string, Override> m_lasting;
    std::map<std::string, int> m_writeLags;
    std::map<std::string, HeldWrite> m_held;
};

} // namespace standin
