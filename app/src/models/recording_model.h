// Whether one session is being recorded, and starting or stopping the recording.
#pragma once

#include "models/change_notifier.h"

#include <qcoro/qcorotask.h>

#include <memory>

class FFI;

// Owned by its FFI, holding it weakly; UI thread only. Observers are told when the state changes.
class RecordingModel : public ChangeNotifier {
public:
    static constexpr auto kStartedText = "Sitzungsaufzeichnung gestartet";
    static constexpr auto kStoppedText =
        "Aufnahme beendet. MP4 wird gespeichert; die Bestätigung mit Speicherort folgt.";

    explicit RecordingModel(std::weak_ptr<FFI> parent) : m_parent(std::move(parent)) {}

    bool isRecording() const { return m_isRecording; }
    // A change is told, with a toast unless silent.
    void updateStatus(bool recording, bool silent = false);
    // Asks the core to start (after a full refresh) or stop; the state follows the core's next event.
    QCoro::Task<> toggle();

private:
    std::weak_ptr<FFI> m_parent;
    bool m_isRecording = false;
};
