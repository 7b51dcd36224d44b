// Window instances of one process over the stand-in core, its home in a per-test temporary folder.
// Tests of every area that need a real window start from here.
#pragma once

#include "async_test_helper.h"
#include "standin_core_home.h"

#include "common/window_pages.h"
#include "core/platform_ffi.h"
#include "instance/window_process.h"
#include "native/platform_services.h"
#include "platform/multi_window_facility.h"
#include "platform/window_frame.h"
#include "utils/platform_instance_core.h"

#include "standin_control.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace testing_support {

class StandinWindowFixture : public ::testing::Test {
protected:
    using Json = nlohmann::ordered_json;

    void SetUp() override { useStandinCore(home, TAVRIX_LIBRARY_PATH); }

    void TearDown() override
    {
        // What a window deleted later (an old page after a rebuild) goes while its window still lives.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            drainEvents();
        }
        process.reset();
        // Windows deleted later go now; the tasks they leave end on the next turns.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            drainEvents();
        }
        standin_reset();
    }

    // Read by the stand-in when the core is first asked: write it before the first window.
    void writeConfig(const QByteArray& json) { writeStandinConfig(home, json); }
    void copyConfig(const QString& path)
    {
        ASSERT_TRUE(QFile::copy(path, QDir(home.path()).filePath("standin-config.json")));
    }
    // One small display, frames on demand only.
    void writeSmallPeerConfig()
    {
        writeConfig(
            R"({"remote_peers": {"*": {"fps": 0, "displays": [{"x": 0, "y": 0, "width": 64, "height": 32}]}}})");
    }

    // The process over `pages` as they are now; made once.
    WindowProcess& startProcess()
    {
        if (!process) {
            process = std::make_unique<WindowProcess>(
                pages,
                [this](QObject* context, const LaunchPlan& plan) -> std::unique_ptr<InstanceCore> {
                    return std::make_unique<PlatformInstanceCore>(
                        PlatformFFI::Instance{context, plan.windowId, plan.desktopType == DesktopType::cm,
                                              QString()},
                        services);
                },
                nullptr);
        }
        return *process;
    }

    // The main window, shown and faded in.
    WindowInstance* startMain()
    {
        WindowInstance* main = startProcess().startInstance({});
        EXPECT_TRUE(
            runUntil([&] { return main->frame()->isVisible() && main->windowManager().opacity() == 1.0; }));
        return main;
    }

    // Closes a sub-window as its close button would and waits until its instance is gone.
    bool closeWindow(int windowId)
    {
        const QPointer<WindowInstance> closing = process->instance(windowId);
        process->facility().setPreventClose(windowId, false);
        process->facility().close(windowId);
        // Outside a running event loop, deferred deletions wait to be asked for.
        return runUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return closing.isNull();
        });
    }

    static std::string idText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toStdString(); }

    // The arguments of every call of `op` the application made so far, oldest first.
    static std::vector<Json> callsOf(const std::string& op) { return standinCallsOf(op); }

    // Lets everything the core has queued so far reach the application.
    static void settle()
    {
        for (int round = 0; round < 3; ++round) {
            standin_drain();
            drainEvents();
        }
    }

    QTemporaryDir home;
    NativePlatformServices services;
    WindowPages pages;
    std::unique_ptr<WindowProcess> process;
};

} // namespace testing_support
