/*
 * Connects this state to the session's dialogs and chat; it must already be owned by a shared_ptr,
 * which shared_from_this needs.
 */
#include "widgets/blockable_overlay_state.h"

#include "widgets/overlay_dialog_manager.h"

void BlockableOverlayState::applyFfi(OverlayDialogManager& dialogManager, const ChatOverlayHook& chatModel)
{
    dialogManager.setOverlayKeyState(shared_from_this());
    if (chatModel)
        chatModel(shared_from_this());
    // The callback is stored in this same object, so a strong pointer would keep it alive forever.
    const std::weak_ptr<BlockableOverlayState> weak = weak_from_this();
    middleBlockClickCallback = [weak] {
        if (const auto state = weak.lock())
            state->setMiddleBlocked(false);
    };
}
