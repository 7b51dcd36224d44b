#include "standin_bench_support.h"

#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/shared_state.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstring>
#include <thread>
#include <vector>

QString BenchPlatform::documentsDirectory() const
{
    return QDir::tempPath();
}

void useStandinCore(const QTemporaryDir& home, const char* library, const nlohmann::ordered_json& config)
{
    qputenv("VESKARA_CORE_HOME", QFile::encodeName(home.path()));
    qputenv("VESKARA_CORE_LIBRARY", library);
    // Keeps a value inherited from the caller's shell from reaching the core.
    qunsetenv("VESKARA_CORE_CONFIG");
    if (config.is_null())
        return;
    QFile file(QDir(home.path()).filePath("standin-config.json"));
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write the stand-in configuration");
    file.write(QByteArray::fromStdString(config.dump()));
}

BenchCore::BenchCore(const char* library, const nlohmann::ordered_json& config)
{
    useStandinCore(home, library, config);
    PlatformFFI::Instance instance;
    instance.context = &context;
    platform = std::make_unique<PlatformFFI>(instance, services);
    awaitTask(platform->init(QStringLiteral("remote")));
}

SessionEnvironment BenchCore::environment()
{
    SessionEnvironment env;
    env.platformFfi = platform.get();
    env.registry = &registry;
    env.lifetimeOwner = &context;
    return env;
}

nlohmann::ordered_json benchDisplay(int x, int width, int height)
{
    return {{"x", x}, {"y", 0}, {"width", width}, {"height", height}};
}

// Tests before it turns the loop, so a condition already met processes no events. It polls without
// sleeping and has no timeout: a condition that never comes true hangs the program.
void spinUntil(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void frameMemcpyPlusQueuedCall(benchmark::State& state, QObject* context, std::size_t bytes, bool coldSource)
{
    std::vector<uint8_t> source(bytes, 0x5a);
    std::vector<uint8_t> target(bytes);
    uint8_t fill = 0;
    for (auto _ : state) {
        if (coldSource) {
            state.PauseTiming();
            // Each round writes a new byte value, wrapping from 255 to 0. The join makes the write
            // complete and visible before the copy reads it.
            std::thread writer([&] { std::memset(source.data(), ++fill, bytes); });
            writer.join();
            state.ResumeTiming();
        }
        std::memcpy(target.data(), source.data(), bytes);
        benchmark::DoNotOptimize(target.data());
        bool done = false;
        QMetaObject::invokeMethod(
            context, [&done] { done = true; }, Qt::QueuedConnection);
        spinUntil([&] { return done; });
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

std::shared_ptr<FFI> startBenchSession(SessionEnvironment environment, ObjectRegistry& registry,
                                       const QString& peerId)
{
    auto ffi = FFI::create(environment);
    // Done before start(), so the peer's shared states exist when its first events arrive.
    initSharedStates(registry, peerId);
    ffi->start(peerId);
    spinUntil([&] { return ffi->ffiModel().pi->displaysCount.value() > 0; });
    return ffi;
}
