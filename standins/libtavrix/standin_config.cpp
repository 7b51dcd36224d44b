/*
 * Loads a JSON file and keeps the parsed object, parsing again only when the path, presence, write
 * time or size differs from the previous call.
 */
#include "standin_config.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace standin {

StandinConfig::Json StandinConfig::read(const std::filesystem::path& file) {
    std::error_code error;
    // Stamp and size are taken before the content is read, so a write that lands in between shows
    // up as a difference at the next call.
    const auto stamp = std::filesystem::last_write_time(file, error);
    const bool present = !error;
    const auto size = present ? std::filesystem::file_size(file, error) : 0;

    std::lock_guard lock(m_mutex);
    if (file == m_file && present == m_present && (!present || (stamp == m_stamp && size == m_size)))
        return m_json;
    m_file = file;
    m_present = present;
    m_stamp = stamp;
    m_size = size;
    m_json = Json::object();
    if (!present)
        return m_json;
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto json = Json::parse(text.str(), nullptr, false);
    if (json.is_object())
        m_json = std::move(json);
    else
        std::fprintf(stderr, "veskara-standin: ignoring %s: not a JSON object\n", file.c_str());
    return m_json;
}

} // namespace standin
