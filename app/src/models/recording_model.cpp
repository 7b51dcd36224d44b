/*
 * Mirrors the core's recording state for observers and asks the core to change it. A request
 * leaves the local flag alone; `updateStatus()` sets it.
 */
#include "models/recording_model.h"

#include "core/platform_ffi.h"
#include "generated_bridge/tavrix_impl.h"
#include "models/ffi.h"
#include "models/session_ui_services.h"

void RecordingModel::updateStatus(bool recording, bool silent)
{
    // A repeated report ends here, so it brings no second toast.
    if (recording == m_isRecording)
        return;
    m_isRecording = recording;
    notifyObservers();
    if (silent)
        return;
    if (const auto ffi = m_parent.lock(); ffi && ffi->environment().ui)
        ffi->environment().ui->showToast(QString::fromUtf8(recording ? kStartedText : kStoppedText));
}

QCoro::Task<> RecordingModel::toggle()
{
    const std::weak_ptr<FFI> weak = m_parent;
    auto ffi = weak.lock();
    if (!ffi || ffi->id().isEmpty())
        co_return;
    const QUuid sessionId = ffi->sessionId();
    TavrixImpl& core = ffi->environment().platformFfi->ffiBind();
    SessionUiServices* ui = ffi->environment().ui;
    const bool start = !m_isRecording;
    // The refresh is awaited before recording starts. `core`, `ui` and the id are fetched first
    // because `ffi` is released before the wait, so as not to prolong its life.
    if (start && ui) {
        auto refresh = ui->sessionRefreshVideo(sessionId, ffi->currentDisplay(), ffi->displayCount());
        ffi.reset();
        co_await std::move(refresh);
        if (weak.expired())
            co_return;
    }
    ffi.reset();
    auto record = core.sessionRecordScreen(sessionId, start);
    co_await std::move(record);
}
