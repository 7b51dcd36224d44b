// The overlay key of a remote-desktop or camera page, with the flag that makes the page's middle
// layer catch the pointer (while the floating chat window is shown).
#pragma once

#include "common/observable.h"
#include "platform/overlay_key_state.h"

#include <functional>
#include <memory>

class OverlayDialogManager;

// Shared by the page, its session's dialog manager and the chat model; UI thread only.
class BlockableOverlayState : public OverlayKeyState,
                              public std::enable_shared_from_this<BlockableOverlayState> {
public:
    // The chat model's setOverlayState.
    using ChatOverlayHook = std::function<void(std::shared_ptr<BlockableOverlayState>)>;

    // Makes this the overlay of the session's dialogs, hands it to the chat model, and lets a
    // press on the blocked middle layer unblock it.
    void applyFfi(OverlayDialogManager& dialogManager, const ChatOverlayHook& chatModel = {});

    bool middleBlocked() const { return m_middleBlocked.value(); }
    void setMiddleBlocked(bool blocked) { m_middleBlocked.set(blocked); }
    void addMiddleBlockedListener(std::function<void(bool)> listener)
    {
        m_middleBlocked.listen([listener = std::move(listener)](const bool& value) { listener(value); });
    }

    std::function<void()> middleBlockClickCallback;

private:
    Observable<bool> m_middleBlocked{false};
};
