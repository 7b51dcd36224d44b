#include "instance/window_process.h"

#include "common/lifetime_guard.h"
#include "common/secret_masking.h"
#include "platform/multi_window_facility.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>

WindowProcess::WindowProcess(WindowPages pages, WindowInstance::CoreFactory makeCore, LinkChannel* links,
                             QObject* parent)
    : QObject(parent), m_pages(std::move(pages)), m_makeCore(std::move(makeCore)), m_links(links),
      m_facility(std::make_unique<MultiWindowFacility>())
{
    m_facility->setInstanceStarter([this](const QStringList& args) { startInstance(args); });
    connect(m_facility.get(), &MultiWindowFacility::windowClosed, this, [this](int windowId) {
        const auto it = m_instances.find(windowId);
        if (it != m_instances.end()) {
            // Not inside the call that closed it: that call may still run in the instance.
            it->second.release()->deleteLater();
            m_instances.erase(it);
        }
        if (windowId == MultiWindowFacility::kMainWindowId) {
            emit programEnded();
            QCoreApplication::exit(0);
        }
    });
}

WindowProcess::~WindowProcess()
{
    m_instances.clear();
    m_windowless.clear();
}

WindowInstance* WindowProcess::startInstance(const QStringList& args)
{
    const bool first = m_instances.empty();
    auto instance = std::make_unique<WindowInstance>(WindowInstance::Shared{*m_facility, m_links, m_pages},
                                                     args, m_makeCore);
    WindowInstance* raw = instance.get();
    if (raw->frame())
        m_instances[raw->windowId()] = std::move(instance);
    else
        m_windowless.push_back(std::move(instance));
    [](WindowProcess* self, WindowInstance* started, bool isFirst) -> QCoro::Task<> {
        co_await self->run(started, isFirst);
    }(this, raw, first);
    return raw;
}

QCoro::Task<> WindowProcess::run(WindowInstance* instance, bool first)
{
    // A "multi_window" start from outside has no window of this process to run and nothing would
    // ever end it: it ends at once, before any core is loaded. Starts the facility made keep running.
    if (first && instance->launchPlan().kind == LaunchPlan::Kind::NoWindow) {
        const LaunchPlan& plan = instance->launchPlan();
        QString why = plan.error;
        if (why.isEmpty()) {
            why = plan.windowType == WindowType::Main
                      ? QStringLiteral("type 0 starts no window")
                      : QStringLiteral("a missing or unknown type starts no window");
        }
        qCritical().noquote() << "multi_window start refused:" << maskSecrets(why);
        QTimer::singleShot(0, this, [] { QCoreApplication::exit(kRefusedStartExitCode); });
        co_return;
    }
    try {
        co_await instance->start();
    } catch (const TaskCancelled&) {
        // The instance went during its start-up.
    } catch (const std::exception& e) {
        qCritical().noquote() << "start-up failed:" << e.what();
        // Queued: a start that fails before the event loop runs must still end it.
        if (first)
            QTimer::singleShot(0, this, [] { QCoreApplication::exit(1); });
    }
}

WindowInstance* WindowProcess::instance(int windowId) const
{
    const auto it = m_instances.find(windowId);
    return it == m_instances.end() ? nullptr : it->second.get();
}
