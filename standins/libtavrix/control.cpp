/*
 * Keeps overrides for operations, a bounded call log and delayed option writes, all behind one
 * mutex. take gives the oldest pushed answer first and then the lasting one; answers and failures
 * share m_lasting, so the later of setAnswer and setFailure wins. For a lagging key, holdWrite
 * stores the write and dueWrite counts reads down until it hands the write back.
 */
#include "control.h"

namespace standin {

void Control::logCall(const std::string& op, const Json& args) {
    std::lock_guard lock(m_mutex);
    m_log.push_back(Json{{"op", op}, {"args", args}});
    if (m_log.size() > kMaxLoggedCalls)
        m_log.pop_front();
}

Control::Json Control::callLog() const {
    std::lock_guard lock(m_mutex);
    Json log = Json::array();
    for (const auto& call : m_log)
        log.push_back(call);
    return log;
}

void Control::setAnswer(const std::string& op, Json answer) {
    std::lock_guard lock(m_mutex);
    m_lasting[op] = std::move(answer);
}

void Control::pushAnswer(const std::string& op, Json answer) {
    std::lock_guard lock(m_mutex);
    m_pushed[op].push_back(std::move(answer));
}

void Control::setFailure(const std::string& op, Failure failure) {
    std::lock_guard lock(m_mutex);
    m_lasting[op] = std::move(failure);
}

void Control::clear(const std::string& op) {
    std::lock_guard lock(m_mutex);
    m_lasting.erase(op);
    m_pushed.erase(op);
}

void Control::clearCallLog() {
    std::lock_guard lock(m_mutex);
    m_log.clear();
}

void Control::setWriteLag(const std::string& key, int reads) {
    std::lock_guard lock(m_mutex);
    // A changed lag also drops a write held under the old one.
    m_held.erase(key);
    if (reads == 0)
        m_writeLags.erase(key);
    else
        m_writeLags[key] = reads;
}

bool Control::holdWrite(const std::string& key, HeldWrite write) {
    std::lock_guard lock(m_mutex);
    const auto lag = m_writeLags.find(key);
    if (lag == m_writeLags.end())
        return false;
    write.readsLeft = lag->second;
    // A newer write to the key replaces the held one and starts the count again.
    m_held[key] = std::move(write);
    return true;
}

std::optional<Control::HeldWrite> Control::dueWrite(const std::string& key, int scope,
                                                    const std::string& id) {
    std::lock_guard lock(m_mutex);
    const auto held = m_held.find(key);
    // A read from another scope or id leaves the count untouched.
    if (held == m_held.end() || held->second.scope != scope || held->second.id != id)
        return std::nullopt;
    // With a lag of 2, two matching reads get nothing and the third receives the write. A negative
    // count is never lowered, so that write stays held.
    if (held->second.readsLeft != 0) {
        if (held->second.readsLeft > 0)
            --held->second.readsLeft;
        return std::nullopt;
    }
    HeldWrite due = std::move(held->second);
    m_held.erase(held);
    return due;
}

void Control::reset() {
    std::lock_guard lock(m_mutex);
    m_log.clear();
    m_pushed.clear();
    m_lasting.clear();
    m_writeLags.clear();
    m_held.clear();
}

Control::Override Control::take(const std::string& op) {
    std::lock_guard lock(m_mutex);
    if (auto pushed = m_pushed.find(op); pushed != m_pushed.end() && !pushed->second.empty()) {
        Json answer = std::move(pushed->second.front());
        pushed->second.pop_front();
        return answer;
    }
    // A lasting override is copied, so it serves later calls too.
    if (auto lasting = m_lasting.find(op); lasting != m_lasting.end())
        return lasting->second;
    return {};
}

} // namespace standin
