// The stand-in core for one test: its home in the test's temporary folder, its call log read back.
#pragma once

#include "standin_control.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testing_support {

// The core the application loads is the stand-in at `library`, with its state in `home` and a fresh
// simulated world.
inline void useStandinCore(const QTemporaryDir& home, const char* library)
{
    ASSERT_TRUE(home.isValid());
    qputenv("VESKARA_CORE_HOME", QFile::encodeName(home.path()));
    qputenv("VESKARA_CORE_LIBRARY", library);
    qunsetenv("VESKARA_CORE_CONFIG");
    standin_reset();
}

// The stand-in's configuration, read when the core is first asked.
inline void writeStandinConfig(const QTemporaryDir& home, const QByteArray& json)
{
    QFile config(QDir(home.path()).filePath("standin-config.json"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(config.write(json), json.size());
}

// Every call the application made so far, oldest first.
inline nlohmann::ordered_json standinCallLog()
{
    standin_drain();
    char* text = standin_call_log();
    nlohmann::ordered_json log = nlohmann::ordered_json::parse(text);
    standin_free_text(text);
    return log;
}

// The arguments of every call of `op`, oldest first.
inline std::vector<nlohmann::ordered_json> standinCallsOf(const std::string& op)
{
    std::vector<nlohmann::ordered_json> calls;
    for (const auto& entry : standinCallLog()) {
        if (entry.at("op") == op)
            calls.push_back(entry.at("args"));
    }
    return calls;
}

} // namespace testing_support
