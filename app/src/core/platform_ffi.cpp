/*
 * Opens the core library, creates the bindings over it and feeds its global event stream into the
 * router. init() loads the library and runs initCore(), which resolves the frame function, creates
 * the bindings, starts the stream and only then runs the core's own start-up calls. Afterwards
 * most calls pass through ffiBind(), which throws while the bindings do not exist. Frame reads
 * take another way: they call the resolved function directly and return a view of the core's
 * memory without copying.
 */
#include "core/platform_ffi.h"

#include "generated_bridge/tavrix_impl.h"
#include "generated_bridge/tavrix_library.h"
#include "native/platform_services.h"

#include <QDebug>
#include <QLocale>

#include <stdexcept>

namespace {

constexpr auto kGetRgbaSymbol = "session_get_rgba";

// A CoreCallError supplies its own text through toString(); for other exceptions what() is read as
// UTF-8.
QString errorText(const std::exception& error)
{
    if (const auto* core = dynamic_cast<const CoreCallError*>(&error))
        return core->toString();
    return QString::fromUtf8(error.what());
}

} // namespace

PlatformFFI::PlatformFFI(Instance instance, const PlatformServices& platform)
    : m_instance(std::move(instance)), m_platform(platform)
{
}

PlatformFFI::~PlatformFFI()
{
    // Cancelled before any member is destroyed, so the stream stops delivering while the bindings
    // and the library still exist.
    m_eventSubscription.cancel();
}

TavrixImpl& PlatformFFI::ffiBind() const
{
    if (!m_ffiBind)
        throw std::logic_error("the core bindings are not created");
    return *m_ffiBind;
}

QCoro::Task<void> PlatformFFI::init(QString appType)
{
    m_appType = appType;
    const QString path =
        m_instance.libraryPath.isEmpty() ? TavrixLibrary::defaultPath() : m_instance.libraryPath;
    auto library = std::make_unique<TavrixLibrary>(path);
    if (!library->load())
        throw std::runtime_error("Failed to load dynamic library '" + path.toStdString() +
                                 "': " + library->errorString().toStdString());
    // Stored only after a successful load, so a failed init() leaves m_library null.
    m_library = std::move(library);
    qInfo().noquote() << "initializing FFI" << appType;
    try {
        co_await initCore();
    } catch (const std::exception& error) {
        qWarning().noquote() << "initialize failed: " + errorText(error);
    }
    // The version comes from the platform services and not from the core, so it is read even when
    // initCore() failed.
    m_version = getVersion();
}

QCoro::Task<void> PlatformFFI::initCore()
{
    QString lookupError;
    // Resolved before the bindings are created: when the symbol is missing, the throw leaves
    // hasBindings() false and no stream started.
    m_getRgbaFunction = reinterpret_cast<GetRgbaFunction>(m_library->resolve(kGetRgbaSymbol, &lookupError));
    if (!m_getRgbaFunction)
        throw std::runtime_error(std::string("Failed to lookup symbol '") + kGetRgbaSymbol +
                                 "': " + lookupError.toStdString());
    try {
        m_documentsDir = m_platform.documentsDirectory();
    } catch (const std::exception& error) {
        // Not fatal: start-up goes on and mainInit() receives an empty path.
        qWarning().noquote() << "Failed to get documents directory: " + errorText(error);
        m_documentsDir.clear();
    }
    m_ffiBind = std::make_unique<TavrixImpl>(*m_library, m_instance.context);
    // The listener is in place before the start-up calls below, so it is already attached while
    // they run.
    startGlobalEventStream();

    try {
        // The two reads share one try. If the build number fails, the computer name is not read
        // and becomes "unknown"; if only the name fails, the build number is kept.
        m_windowsBuildNumber = m_platform.windowsBuildNumber();
        m_computerName = m_platform.computerName();
    } catch (const std::exception& error) {
        qWarning().noquote() << "get windows device info failed: " + errorText(error);
        m_computerName = QStringLiteral("unknown");
    }
    qInfo().noquote() << QStringLiteral("_appType:%1,info1-id:%2,info2-name:%3,dir:%4")
                             .arg(m_appType, m_computerName, m_computerName, m_documentsDir);

    TavrixImpl& core = *m_ffiBind;
    // Each call is awaited before the next, and one that throws skips those after it; init() logs
    // the failure.
    if (m_instance.connectionManager)
        co_await core.cmInit();
    co_await core.mainDeviceId(m_computerName);
    co_await core.mainDeviceName(m_computerName);
    co_await core.mainSetHomeDir();
    co_await core.mainInit(m_documentsDir);
}

QString PlatformFFI::eventStreamName() const
{
    // A remote window with id 3 listens on "remote,3", and one without an id on "remote,0". Other
    // types use the bare type name.
    if (m_appType == QLatin1String("remote"))
        return m_appType + QLatin1Char(',') + QString::number(m_instance.windowId.value_or(0));
    return m_appType;
}

void PlatformFFI::startGlobalEventStream()
{
    m_eventStream.emplace(m_ffiBind->startGlobalEventStream(eventStreamName()));
    // Each text gets its own task and the next one does not wait for it.
    m_eventSubscription = m_eventStream->listen(
        [router = m_router](QString text) { GlobalEventRouter::handleEventText(router, std::move(text)); },
        [](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                qWarning().noquote() << "global event stream failed: " + errorText(e);
            } catch (...) {
                qWarning().noquote() << "global event stream failed";
            }
        });
}

std::optional<std::span<const uint8_t>> PlatformFFI::getRgba(const QUuid& sessionId, int32_t display,
                                                             uint64_t length) const
{
    return viewRgba(m_getRgbaFunction, sessionId, display, length);
}

std::optional<std::span<const uint8_t>>
PlatformFFI::viewRgba(GetRgbaFunction function, const QUuid& sessionId, int32_t display, uint64_t length)
{
    if (!function)
        return std::nullopt;
    // NUL-terminated UTF-8, owned here and freed on every path when this goes out of scope.
    const QByteArray sessionText = sessionId.toString(QUuid::WithoutBraces).toUtf8();
    // The text only has to live through this call. A null buffer is tested before the length, so
    // an excessive length without a buffer gives nullopt and does not throw.
    const uint8_t* buffer = function(sessionText.constData(), display);
    if (!buffer)
        return std::nullopt;
    if (length > kMaxRgbaLength)
        throw std::invalid_argument(wireLengthRangeText().toStdString());
    return std::span<const uint8_t>(buffer, static_cast<size_t>(length));
}

quint64 PlatformFFI::getRgbaSize(const QUuid& sessionId, quint64 display) const
{
    return ffiBind().sessionGetRgbaSize(sessionId, display);
}

void PlatformFFI::nextRgba(const QUuid& sessionId, quint64 display) const
{
    ffiBind().sessionNextRgba(sessionId, display);
}

void PlatformFFI::registerPixelbufferTexture(const QUuid& sessionId, quint64 display, quint64 pointer) const
{
    ffiBind().sessionRegisterPixelbufferTexture(sessionId, display, pointer);
}

void PlatformFFI::registerGpuTexture(const QUuid& sessionId, quint64 display, quint64 pointer) const
{
    ffiBind().sessionRegisterGpuTexture(sessionId, display, pointer);
}

QString PlatformFFI::translate(const QString& name, const QString& locale) const
{
    return ffiBind().translate(name, locale);
}

QString PlatformFFI::getVersion() const
{
    return m_platform.applicationVersion();
}

QString PlatformFFI::localeName() const
{
    // Cached for the life of the object, so a later change of the system locale is not picked up.
    if (!m_localeName)
        m_localeName = QLocale::system().name();
    return *m_localeName;
}
