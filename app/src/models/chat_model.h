// Chat and voice call of one session: the members the bundle and the dispatcher call.
#pragma once

#include "common/observable.h"
#include "models/pending_handler_log.h"

#include <QString>

#include <memory>

class FFI;

enum class VoiceCallStatus { notStarted, waitingForResponse, connected, incoming };

// Owned by its FFI, holding it weakly; UI thread only.
class ChatModel {
public:
    static constexpr int clientModeID = -1;

    explicit ChatModel(std::weak_ptr<FFI> parent) : m_parent(std::move(parent)) {}

    Observable<VoiceCallStatus> voiceCallStatus{VoiceCallStatus::notStarted};

    void onVoiceCallWaiting() { voiceCallStatus.set(VoiceCallStatus::waitingForResponse); }
    void onVoiceCallStarted() { voiceCallStatus.set(VoiceCallStatus::connected); }
    void onVoiceCallClosed() { voiceCallStatus.set(VoiceCallStatus::notStarted); }
    void onVoiceCallIncoming() { voiceCallStatus.set(VoiceCallStatus::incoming); }

    void receive(int /*conversationId*/, const QString& /*text*/)
    {
        logPendingHandler("ChatModel", "receive");
    }
    // The conversation of (peerId, connection) now goes by the connection id.
    void updateConnIdOfKey(const QString& /*peerId*/, int /*connId*/)
    {
        logPendingHandler("ChatModel", "updateConnIdOfKey");
    }
    void resetClientMode() { logPendingHandler("ChatModel", "resetClientMode"); }
    void close() { logPendingHandler("ChatModel", "close"); }

private:
    std::weak_ptr<FFI> m_parent;
};
