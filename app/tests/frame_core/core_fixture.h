// A window instance's core loading against the stand-in core, in a fresh home folder.
#pragma once

#include "core/platform_ffi.h"
#include "native/platform_services.h"

#include "async_test_helper.h"
#include "standin_core_home.h"

#include "standin_control.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>

#include <memory>

// The platform as a test chooses it: fixed answers, or a failure per facility.
class FakePlatform final : public PlatformServices {
public:
    QString documents = QStringLiteral("/home/user/Documents");
    QString name = QStringLiteral("test-host");
    uint32_t build = 19045;
    bool documentsFail = false;
    bool deviceFails = false;

    QString documentsDirectory() const override
    {
        if (documentsFail)
            throw std::runtime_error("no documents here");
        return documents;
    }
    uint32_t windowsBuildNumber() const override
    {
        if (deviceFails)
            throw std::runtime_error("no version here");
        return build;
    }
    QString computerName() const override { return name; }
    QString applicationVersion() const override { return QStringLiteral("1.5.6"); }
};

class CoreFixture : public ::testing::Test {
protected:
    using Json = nlohmann::ordered_json;

    void SetUp() override { testing_support::useStandinCore(home, TAVRIX_LIBRARY_PATH); }

    void TearDown() override
    {
        ffi.reset();
        context.reset();
        standin_reset();
    }

    // Written before the core is first asked, so the stand-in reads it.
    void writeConfig(const Json& config)
    {
        testing_support::writeStandinConfig(home, QByteArray::fromStdString(config.dump()));
    }

    PlatformFFI& start(const QString& appType, PlatformFFI::Instance instance = {})
    {
        ffi.reset(); // before its context goes
        context = std::make_unique<QObject>();
        instance.context = context.get();
        ffi = std::make_unique<PlatformFFI>(instance, platform);
        testing_support::await(ffi->init(appType));
        return *ffi;
    }

    // The calls the application made, oldest first.
    static Json callLog() { return testing_support::standinCallLog(); }

    static std::vector<std::string> callNames(const Json& log)
    {
        std::vector<std::string> names;
        for (const auto& call : log)
            names.push_back(call.at("op").get<std::string>());
        return names;
    }

    static std::vector<Json> callsOf(const std::string& op) { return testing_support::standinCallsOf(op); }

    QTemporaryDir home;
    FakePlatform platform;
    std::unique_ptr<QObject> context;
    std::unique_ptr<PlatformFFI> ffi;
};
