// The one object per window instance that owns the core library: loads and initialises it,
// starts the instance's global event stream and routes its events, reads frames in place.
#pragma once

#include "core/global_event_router.h"
#include "generated_bridge/tavrix_stream.h"
#include "generated_bridge/wire_value.h"

#include <QString>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

class PlatformServices;
class QObject;
class TavrixImpl;
class TavrixLibrary;

// Owned by its WindowInstance and lives as long as it; UI thread only. init() runs once, as the
// first step of the instance's start-up. The bindings object exists only once init() created it.
class PlatformFFI {
public:
    // What init() needs to know of its instance.
    struct Instance {
        QObject* context = nullptr;     // the instance's context object; core replies arrive on its thread
        std::optional<int> windowId;    // currentWindowId, set in sub-windows only
        bool connectionManager = false; // currentDesktopType is cm
        QString libraryPath; // empty: VESKARA_CORE_LIBRARY, else libtavrix.so beside the executable
    };

    // The largest length a frame view may have.
    static constexpr uint64_t kMaxRgbaLength = kWireMaxLength;

    PlatformFFI(Instance instance, const PlatformServices& platform);
    ~PlatformFFI();
    PlatformFFI(const PlatformFFI&) = delete;
    PlatformFFI& operator=(const PlatformFFI&) = delete;

    // Opens and initialises the core. Throws only when the library cannot be opened or the
    // version cannot be read; every other failure is logged and skips the rest of the set-up.
    QCoro::Task<void> init(QString appType);

    // Throws std::logic_error when init() has not created it.
    TavrixImpl& ffiBind() const;
    bool hasBindings() const { return m_ffiBind != nullptr; }

    bool registerEventHandler(const QString& name, const QString& tag, GlobalEventHandler handler,
                              bool replace = false, const void* owner = nullptr)
    {
        return m_router->registerEventHandler(name, tag, std::move(handler), replace, owner);
    }
    void unregisterEventHandler(const QString& name, const QString& tag, const void* owner = nullptr)
    {
        m_router->unregisterEventHandler(name, tag, owner);
    }
    void setEventCallback(GlobalEventHandler callback) { m_router->setEventCallback(std::move(callback)); }
    QCoro::Task<bool> tryHandle(GlobalEvent event) { return m_router->tryHandle(std::move(event)); }

    // A view of `length` bytes over the core's buffer of that display, valid until nextRgba();
    // none when the raw function is missing or the core has no buffer. Throws
    // std::invalid_argument for a length beyond kMaxRgbaLength.
    std::optional<std::span<const uint8_t>> getRgba(const QUuid& sessionId, int32_t display,
                                                    uint64_t length) const;
    quint64 getRgbaSize(const QUuid& sessionId, quint64 display) const;
    void nextRgba(const QUuid& sessionId, quint64 display) const;
    void registerPixelbufferTexture(const QUuid& sessionId, quint64 display, quint64 pointer) const;
    void registerGpuTexture(const QUuid& sessionId, quint64 display, quint64 pointer) const;

    QString translate(const QString& name, const QString& locale) const;
    // Platform method calls of other systems; always false here.
    QCoro::Task<bool> invokeMethod() const { co_return false; }
    QString getVersion() const;

    // The platform's locale name, e.g. "en_US", read on first use.
    QString localeName() const;

    // The instance's context object: its destruction ends the instance's guarded tasks.
    QObject* context() const { return m_instance.context; }
    QString appType() const { return m_appType; }
    QString documentsDir() const { return m_documentsDir; }
    // The name of this instance's global event stream.
    QString eventStreamName() const;
    // The Windows build number read during init(); 0 until then or when it could not be read.
    uint32_t windowsBuildNumber() const { return m_windowsBuildNumber; }
    // The version kept by init().
    QString version() const { return m_version; }

    using GetRgbaFunction = const uint8_t* (*)(const char* sessionId, int32_t display);
    // getRgba's work over a given raw function (none when it is null).
    static std::optional<std::span<const uint8_t>> viewRgba(GetRgbaFunction function, const QUuid& sessionId,
                                                            int32_t display, uint64_t length);

private:
    void initGuarded();
    QCoro::Task<void> initCore();
    void startGlobalEventStream();

    Instance m_instance;
    const PlatformServices& m_platform; // not owned; outlives this object
    std::unique_ptr<TavrixLibrary> m_library;
    std::unique_ptr<TavrixImpl> m_ffiBind;
    std::shared_ptr<GlobalEventRouter> m_router = std::make_shared<GlobalEventRouter>();
    std::optional<TavrixStream<QString>> m_eventStream;
    TavrixSubscription m_eventSubscription;
    GetRgbaFunction m_getRgbaFunction = nullptr;
    QString m_appType;
    QString m_documentsDir;
    QString m_computerName;
    QString m_version;
    uint32_t m_windowsBuildNumber = 0;
    mutable std::optional<QString> m_localeName;
};
