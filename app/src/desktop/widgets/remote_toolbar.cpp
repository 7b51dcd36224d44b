#include "desktop/widgets/remote_toolbar.h"

RemoteToolbar::RemoteToolbar(QString peerId, std::weak_ptr<FFI> ffi, ToolbarState& state,
                             ImageHookSetter setImageHook, ImageHookCleaner clearImageHook,
                             std::function<void()> rebuild, QWidget* parent)
    : QWidget(parent), m_peerId(std::move(peerId)), m_ffi(std::move(ffi)), m_state(state),
      m_setImageHook(std::move(setImageHook)), m_clearImageHook(std::move(clearImageHook)),
      m_rebuild(std::move(rebuild))
{
    setObjectName(QStringLiteral("remoteToolbar"));
}

void showKBLayoutTypeChooserIfNeeded(const QString& /*peerPlatform*/, OverlayDialogManager& /*dialogManager*/)
{
}
