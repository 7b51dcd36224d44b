// The remote toolbar's place in a remote page: an empty control taking what the toolbar is made with.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class FFI;
class OverlayDialogManager;
class ToolbarState;

// The toolbar's controls come with their own work; until then it shows nothing. It lies in a layer
// that takes the pointer over its controls only, so its empty area lets the pointer through.
class RemoteToolbar : public QWidget {
    Q_OBJECT
public:
    using ImageHookSetter = std::function<void(const QString& key, std::function<void(bool)> callback)>;
    using ImageHookCleaner = std::function<void(const QString& key)>;

    RemoteToolbar(QString peerId, std::weak_ptr<FFI> ffi, ToolbarState& state, ImageHookSetter setImageHook,
                  ImageHookCleaner clearImageHook, std::function<void()> rebuild, QWidget* parent = nullptr);

private:
    QString m_peerId;
    std::weak_ptr<FFI> m_ffi;
    ToolbarState& m_state;
    ImageHookSetter m_setImageHook;
    ImageHookCleaner m_clearImageHook;
    std::function<void()> m_rebuild;
};

// Shows the keyboard-type chooser when the platforms need it; nothing to choose here yet.
void showKBLayoutTypeChooserIfNeeded(const QString& peerPlatform, OverlayDialogManager& dialogManager);
