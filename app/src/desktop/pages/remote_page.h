// The page of one remote-desktop tab: the session's view, its focus and its window events.
#pragma once

#include "desktop/pages/remote_page_state.h"
#include "models/tab_page.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class BlockableOverlay;
class ImagePaint;
class LayerStack;
class Overlay;
class RawKeyFocusScope;
class ViewStyleUpdater;

// Made by the remote window for a tab and deleted with it. Its state starts the session at once;
// the widget's end starts the state's disposal, which the state outlives. Only the layers that
// depend on a flag change with it. UI thread only.
class RemotePage : public QWidget, public DisplayTabPage {
    Q_OBJECT
public:
    RemotePage(RemoteWindowServices& services, RemotePageArgs args, QWidget* parent = nullptr);
    ~RemotePage() override;

    std::shared_ptr<RemotePageState> state() const { return m_state; }
    std::shared_ptr<FFI> ffi() const { return m_state->ffi(); }

    // DisplayTabPage
    bool isCameraPage() const override { return false; }
    int currentDisplay() const override;

    // The views tests look at.
    BlockableOverlay* blockableOverlay() const;
    Overlay* emptyOverlay() const { return m_emptyOverlay; }
    Overlay* topEmptyOverlay() const { return m_topEmptyOverlay; }
    QWidget* toolbarLayer() const { return m_toolbarLayer; }
    QWidget* mobileActionsLayer() const { return m_mobileActions; }
    ImagePaint* imagePaint() const { return m_imagePaint; }
    QWidget* cursorLayer() const { return m_cursorLayer; }
    RawKeyFocusScope* focusScope() const { return m_focusScope; }
    ViewStyleUpdater* viewStyleUpdater() const { return m_viewStyleUpdater; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildView();
    QWidget* buildBodyForDesktop();
    QWidget* inputRegions(QWidget* child, bool withHandlers);
    void rebuildBody();
    void rebuildDisplayView();
    void rebuildToolbarLayer();
    void rebuildCursorLayer();

    std::shared_ptr<RemotePageState> m_state;
    LayerStack* m_body = nullptr; // kept for the page's life; under the blockable overlay or here
    QPointer<BlockableOverlay> m_blockable;
    Overlay* m_emptyOverlay = nullptr;
    Overlay* m_topEmptyOverlay = nullptr;
    QWidget* m_mobileActions = nullptr;
    QWidget* m_toolbarLayer = nullptr;
    QPointer<QWidget> m_toolbar;
    QWidget* m_displayHost = nullptr;
    ImagePaint* m_imagePaint = nullptr;
    QWidget* m_cursorLayer = nullptr;
    QWidget* m_cursorPaint = nullptr;
    RawKeyFocusScope* m_focusScope = nullptr;
    ViewStyleUpdater* m_viewStyleUpdater = nullptr;
};
