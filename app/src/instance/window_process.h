// The program's windows in one process: the facility, the link channel and every window instance.
#pragma once

#include "common/window_pages.h"
#include "instance/window_instance.h"

#include <QObject>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

class LinkChannel;
class MultiWindowFacility;

// Owned by main(); GUI thread only. Starts one instance for the command line and one for every
// sub-window the facility creates; deletes an instance when its window closes for real, and ends
// the event loop when window 0 closes.
class WindowProcess : public QObject {
    Q_OBJECT
public:
    // The exit code of a first start that has no window of this process ("multi_window" from outside).
    static constexpr int kRefusedStartExitCode = 2;

    WindowProcess(WindowPages pages, WindowInstance::CoreFactory makeCore, LinkChannel* links,
                  QObject* parent = nullptr);
    ~WindowProcess() override;

    // Creates and starts an instance for `args`; a start that fails is logged and ends the loop
    // with exit code 1 when it was the first instance.
    WindowInstance* startInstance(const QStringList& args);

    MultiWindowFacility& facility() { return *m_facility; }
    WindowInstance* instance(int windowId) const;
    std::size_t instanceCount() const { return m_instances.size(); }

signals:
    void programEnded();

private:
    QCoro::Task<> run(WindowInstance* instance, bool first);

    WindowPages m_pages;
    WindowInstance::CoreFactory m_makeCore;
    LinkChannel* m_links = nullptr; // not owned
    std::unique_ptr<MultiWindowFacility> m_facility;
    std::map<int, std::unique_ptr<WindowInstance>> m_instances;
    std::vector<std::unique_ptr<WindowInstance>> m_windowless; // starts that own no window
};
