// Paints the session's current frame at the canvas's offset and scale, in scroll views when the
// scaled displays overflow the view under a scroll-bar style, and chooses the cursor over the image.
#pragma once

#include "common/observable.h"
#include "desktop/widgets/image_cursor_rule.h"
#include "desktop/widgets/image_paint_layout.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class FFI;
class PixelbufferTextureRenderer;
class QScrollArea;

// Made once per page's image view; repaints on every notification of the session's image and canvas
// models. The observables are the page's and outlive this control. UI thread only.
class ImagePaint : public QWidget {
    Q_OBJECT
public:
    struct Flags {
        Observable<bool>& zoomCursor;
        Observable<bool>& cursorOverImage;
        Observable<bool>& keyboardEnabled;
        Observable<bool>& remoteCursorMoved;
        Observable<bool>& relativeMouseMode;
    };
    // Wraps the image view in the page's input regions; the result takes the view over.
    using ListenerBuilder = std::function<QWidget*(QWidget* child)>;

    ImagePaint(std::weak_ptr<FFI> ffi, Flags flags, ListenerBuilder listenerBuilder,
               QWidget* parent = nullptr);
    ~ImagePaint() override;

    const ImagePaintLayout& layout() const { return m_layout; }
    ImageCursorRule cursorRule() const { return m_cursorRule; }
    QWidget* frameView() const;
    QWidget* region() const { return m_region; }
    QScrollArea* scrollArea() const { return m_scroll; }
    // The layout's inputs from the session's canvas, peer information and frame.
    static ImagePaintLayout::Inputs layoutInputs(const FFI& ffi);
    // Where the layout's inputs come from; by default layoutInputs.
    void setLayoutInputsSource(std::function<ImagePaintLayout::Inputs(const FFI&)> source);
    // Whether the frames go to textures instead of the decoded image.
    static bool useTextures(const FFI& ffi);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class FrameView;
    class BarClient;
    void attachScrollClients(bool attach);

    void relayout();
    void watchRenderer(PixelbufferTextureRenderer& renderer);
    void updateCursor();

    // The session while its window lives (a page may outlive its window briefly).
    std::shared_ptr<FFI> session() const;

    std::weak_ptr<FFI> m_ffi;
    QPointer<QObject> m_window; // the session's window instance
    Flags m_flags;
    ImagePaintLayout m_layout;
    ImageCursorRule m_cursorRule;
    FrameView* m_frame = nullptr;       // owned by the region
    QWidget* m_region = nullptr;        // owned (Qt child, here or in the scroll content)
    QScrollArea* m_scroll = nullptr;    // owned (Qt child)
    QWidget* m_scrollContent = nullptr; // owned by the scroll area
    PixelbufferTextureRenderer* m_watchedRenderer = nullptr; // the window's; outlives its pages
    std::function<ImagePaintLayout::Inputs(const FFI&)> m_inputsSource;
    bool m_original = false;
    // The scroll views follow the canvas's controllers while the scroll layout shows.
    std::unique_ptr<BarClient> m_horizontalClient;
    std::unique_ptr<BarClient> m_verticalClient;
    bool m_clientsAttached = false; // the canvas's last view style is "original"
};
