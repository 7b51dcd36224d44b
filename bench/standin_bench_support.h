// What the benchmarks over the stand-in core share: the platform's answers, the core pointed at a
// temporary home with a configuration of the benchmark's own, and waits that turn the event loop.
#pragma once

#include "common/object_registry.h"
#include "core/platform_ffi.h"
#include "models/session_environment.h"
#include "native/platform_services.h"

#include <nlohmann/json.hpp>

#include <benchmark/benchmark.h>

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>

class FFI;

class BenchPlatform final : public PlatformServices {
public:
    QString documentsDirectory() const override;
    uint32_t windowsBuildNumber() const override { return 19045; }
    QString computerName() const override { return QStringLiteral("bench"); }
    QString applicationVersion() const override { return QStringLiteral("1.0.0"); }
};

// The stand-in core at `library` reads its state from `home`; a non-null configuration is written there.
void useStandinCore(const QTemporaryDir& home, const char* library,
                    const nlohmann::ordered_json& config = nullptr);

// One window's core on the stand-in (configured by `config` when it is not null), with the registry
// and lifetime owner of its sessions, for the whole run.
struct BenchCore {
    // `library` is the stand-in's file (the program's TAVRIX_LIBRARY_PATH).
    BenchCore(const char* library, const nlohmann::ordered_json& config);

    // The core, the registry and the lifetime owner; the rest is the benchmark's.
    SessionEnvironment environment();

    QTemporaryDir home;
    QObject context;
    BenchPlatform services;
    ObjectRegistry registry;
    std::unique_ptr<PlatformFFI> platform;
};

// A display of the simulated peer at (x, 0).
nlohmann::ordered_json benchDisplay(int x, int width, int height);

void spinUntil(const std::function<bool()>& done);

// The baseline of a frame path: one copy of a frame of `bytes` and a bare queued call's round trip
// on `context`. A cold source is written by another thread first (outside the timing), as the core
// hands a frame over: not in this thread's caches.
void frameMemcpyPlusQueuedCall(benchmark::State& state, QObject* context, std::size_t bytes, bool coldSource);

// A session bundle started on `peerId` once the peer's displays have arrived.
std::shared_ptr<FFI> startBenchSession(SessionEnvironment environment, ObjectRegistry& registry,
                                       const QString& peerId);

template <typename T> void awaitTask(QCoro::Task<T> task)
{
    bool finished = false;
    auto wrapper = [](QCoro::Task<T> inner, bool& flag) -> QCoro::Task<> {
        co_await std::move(inner);
        flag = true;
    };
    auto running = wrapper(std::move(task), finished);
    spinUntil([&] { return finished; });
}
