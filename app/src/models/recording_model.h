// Recording state of one session, as the peer reports it.
#pragma once

#include "models/change_notifier.h"

#include <memory>

class FFI;

class RecordingModel : public ChangeNotifier {
public:
    explicit RecordingModel(std::weak_ptr<FFI> parent) : m_parent(std::move(parent)) {}

    bool start() const { return m_start; }
    bool silent() const { return m_silent; }
    void updateStatus(bool started, bool silent)
    {
        m_start = started;
        m_silent = silent;
        notifyObservers();
    }

private:
    std::weak_ptr<FFI> m_parent;
    bool m_start = false;
    bool m_silent = false;
};
