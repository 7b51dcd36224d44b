/*
 * Builds the widget layers of one remote session's tab and keeps them in step with the session's
 * flags. The constructor starts the session through the shared state object, then builds the fixed
 * layers once. Listeners on the peer-info, first-image, current-display, cursor and relative-mouse
 * flags call the rebuild methods, which show or hide layers and create the image, toolbar and
 * cursor widgets when first needed. Pointer and focus events go the other way, from the widgets to
 * the state. The destructor starts the state's asynchronous disposal, which may end after the
 * widget has gone.
 */
#include "desktop/pages/remote_page.h"

#include "common/frame_core_calls.h"
#include "common/object_registry.h"
#include "core/platform_ffi.h"
#include "desktop/widgets/cursor_paint.h"
#include "desktop/widgets/hover_region.h"
#include "desktop/widgets/image_paint.h"
#include "desktop/widgets/layer_stack.h"
#include "desktop/widgets/raw_key_focus_scope.h"
#include "desktop/widgets/raw_pointer_mouse_region.h"
#include "desktop/widgets/remote_toolbar.h"
#include "desktop/widgets/remote_toolbar_memory.h"
#include "desktop/widgets/view_style_updater.h"
#include "generated_bridge/tavrix_impl.h"
#include "models/canvas_model.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/input_sink.h"
#include "models/shared_state.h"
#include "models/texture_model.h"
#include "platform/overlay.h"
#include "utils/detached_task.h"
#include "utils/instance_core.h"
#include "utils/window_context.h"
#include "widgets/blockable_overlay.h"
#include "widgets/blockable_overlay_state.h"
#include "widgets/overlay_dialog_manager.h"
#include "widgets/quality_monitor.h"

#include <QDateTime>

namespace {

// Looks the entry up before creating one, so the state's code, which uses the same registry entry,
// shares this object.
RemoteToolbarMemory& toolbarMemory(ObjectRegistry& objects)
{
    if (auto* memory = objects.tryFind<RemoteToolbarMemory>())
        return *memory;
    return objects.put(std::make_shared<RemoteToolbarMemory>(), {}, true);
}

QWidget* blackBackground()
{
    auto* black = new LayerStack;
    // Without auto-fill the palette's window colour would not be painted behind the layers.
    black->setAutoFillBackground(true);
    QPalette palette = black->palette();
    palette.setColor(QPalette::Window, Qt::black);
    black->setPalette(palette);
    return black;
}

} // namespace

RemotePage::RemotePage(RemoteWindowServices& services, RemotePageArgs args, QWidget* parent)
    : QWidget(parent), m_state(std::make_shared<RemotePageState>(services, std::move(args)))
{
    setObjectName(QStringLiteral("remotePage"));
    // Has to run before buildView(), which reads the bundle and the input sink made here. It is
    // not part of the state's constructor because it calls weak_from_this(), which needs the
    // shared_ptr to exist already.
    m_state->initState();
    buildView();
}

RemotePage::~RemotePage()
{
    m_state->unmount();
    // The state keeps itself (and the bundle) until its disposal ends.
    runDetached(m_state->dispose(), QStringLiteral("Failed to dispose the remote page:"));
}

BlockableOverlay* RemotePage::blockableOverlay() const
{
    return m_blockable;
}

// Answers display 0 while there is no session bundle.
int RemotePage::currentDisplay() const
{
    const auto ffi = m_state->ffi();
    return ffi ? ffi->ffiModel().pi->currentDisplay : 0;
}

void RemotePage::resizeEvent(QResizeEvent*)
{
    // The blockable overlay, when there is one, is the page's direct child and holds the body, so
    // only the outermost of the two is sized here. Before buildView() has run both are null and
    // nothing happens.
    if (m_blockable)
        m_blockable->setGeometry(rect());
    else if (m_body)
        m_body->setGeometry(rect());
}

void RemotePage::buildView()
{
    const auto ffi = m_state->ffi();
    InputSink& input = m_state->input();
    RemotePageState* state = m_state.get();

    m_body = new LayerStack(this);
    m_body->setObjectName(QStringLiteral("remoteBody"));
    auto* bottom = static_cast<LayerStack*>(blackBackground());
    // buildBodyForDesktop() runs as an argument here and sets m_displayHost and m_cursorLayer,
    // which the rebuild calls at the end of this method rely on. The state gets the scope as its
    // focus node, so that a click or a window event can move the keyboard focus.
    m_focusScope = new RawKeyFocusScope(
        input, [state](bool focused) { state->onFocusChange(focused); }, buildBodyForDesktop());
    bottom->addLayer(m_focusScope);
    m_state->setFocusNode(m_focusScope);
    m_body->addLayer(bottom);

    m_emptyOverlay = new Overlay;
    m_emptyOverlay->setObjectName(QStringLiteral("emptyOverlay"));
    m_body->addLayer(m_emptyOverlay);
    m_mobileActions = new QWidget;
    m_mobileActions->setObjectName(QStringLiteral("mobileActionsOverlay"));
    m_mobileActions->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_body->addLayer(m_mobileActions);
    m_toolbarLayer = new LayerStack;
    m_toolbarLayer->setObjectName(QStringLiteral("toolbarLayer"));
    m_toolbarLayer->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_body->addLayer(m_toolbarLayer);
    m_topEmptyOverlay = new Overlay;
    m_topEmptyOverlay->setObjectName(QStringLiteral("topEmptyOverlay"));
    m_body->addLayer(m_topEmptyOverlay);

    // The listeners below are not withdrawn when the page goes, so each one checks this pointer
    // before it touches the widget.
    const QPointer<RemotePage> self(this);
    const auto onFlag = [self](const bool&) {
        if (!self)
            return;
        self->rebuildBody();
        self->rebuildDisplayView();
        self->rebuildToolbarLayer();
    };
    input.relativeMouseMode().listen([self](const bool&) {
        if (self)
            self->rebuildToolbarLayer();
    });
    const auto onCursorFlag = [self](const bool&) {
        if (self)
            self->rebuildCursorLayer();
    };
    m_state->showRemoteCursor().listen(onCursorFlag);
    m_state->remoteCursorMoved().listen(onCursorFlag);
    if (ffi) {
        ffi->ffiModel().pi->isSet.listen(onFlag);
        ffi->ffiModel().waitForFirstImage.listen(onFlag);
        // A switch of display needs only the display view: its rebuild hands the new display to
        // the texture model, and the other layers stay as they are.
        CurrentDisplayState::find(m_state->services().window.objects(), m_state->peerId())
            .listen([self](const int&) {
                if (self)
                    self->rebuildDisplayView();
            });
    }
    // The flags may hold values from before the listeners were added, so every layer is brought to
    // the present values once.
    rebuildBody();
    rebuildDisplayView();
    rebuildToolbarLayer();
    rebuildCursorLayer();
}

// Nests the display host in the view style updater and that in the hover region, then adds the
// cursor layer and, with a bundle, the quality figures. The display host stays empty until
// rebuildDisplayView() puts the image in it.
QWidget* RemotePage::buildBodyForDesktop()
{
    auto* stack = new LayerStack;
    m_displayHost = new LayerStack;
    m_displayHost->setObjectName(QStringLiteral("displayView"));
    const std::weak_ptr<FFI> weak = m_state->ffi();
    const std::weak_ptr<RemotePageState> weakState = m_state;
    // Weak references keep this widget callback from prolonging the life of the session or its
    // state. The update is dropped once either has gone or the window has ended.
    m_viewStyleUpdater = new ViewStyleUpdater(
        [weak, weakState] {
            const auto state = weakState.lock();
            if (!state || !state->windowAlive())
                return;
            if (const auto ffi = weak.lock())
                runDetached(ffi->canvasModel().updateViewStyle(), QStringLiteral("updateViewStyle failed:"));
        },
        m_state->input(), m_displayHost);
    // The state's disposal sends true as well, so a page that goes without a last hover change
    // still leaves the core with that value.
    const auto stopKeys = [weak](bool stopped) {
        const auto ffi = weak.lock();
        if (!ffi || !ffi->environment().platformFfi)
            return;
        runDetached(ffi->environment().platformFfi->ffiBind().hostStopSystemKeyPropagate(stopped),
                    QStringLiteral("hostStopSystemKeyPropagate failed:"));
    };
    stack->addLayer(new HoverRegion(
        m_viewStyleUpdater, [stopKeys] { stopKeys(false); }, [stopKeys] { stopKeys(true); }));
    m_cursorLayer = new LayerStack;
    m_cursorLayer->setObjectName(QStringLiteral("cursorLayer"));
    // This layer covers the image; without the attribute it would take the mouse events meant for
    // the image's input region.
    m_cursorLayer->setAttribute(Qt::WA_TransparentForMouseEvents);
    stack->addLayer(m_cursorLayer);
    if (const auto ffi = m_state->ffi()) {
        // The session's quality figures, 10 units from the top and the right, in the input regions
        // without enter or leave.
        m_qualityMonitor = new QualityMonitor(ffi->qualityMonitorModel());
        m_qualityMonitor->setObjectName(QStringLiteral("qualityMonitor"));
        stack->addTopRight(inputRegions(m_qualityMonitor, false), 10, 10);
    }
    return stack;
}

// Wraps a child so that a press on it reaches the state. Only with withHandlers do enter and leave
// reach it too, which switch edge scrolling and the cursor-over-image flag; the image uses that
// form.
QWidget* RemotePage::inputRegions(QWidget* child, bool withHandlers)
{
    RemotePageState* state = m_state.get();
    RawPointerMouseRegion::Handlers handlers;
    handlers.onPointerDown = [state] { state->onPointerDown(); };
    if (withHandlers) {
        handlers.onEnter = [state] { state->enterView(); };
        handlers.onExit = [state](QPointF position) { state->leaveView(position); };
    }
    const std::weak_ptr<FFI> weak = m_state->ffi();
    // Asked through a callback rather than copied, so a later change of the flag counts without a
    // new region. A bundle that has gone reads as not view-only.
    handlers.viewOnly = [weak] {
        const auto ffi = weak.lock();
        return ffi && ffi->ffiModel().viewOnly;
    };
    auto* region = new RawPointerMouseRegion(m_state->input(), child, std::move(handlers));
    region->setObjectName(QStringLiteral("rawPointerMouseRegion"));
    return region;
}

// Chooses between three situations. With isSet false the top empty overlay shows, whatever the
// waiting flag says; with isSet and waiting both true the empty overlay shows; with isSet true and
// waiting false the body moves into a new blockable overlay.
void RemotePage::rebuildBody()
{
    if (!m_state->windowAlive())
        return;
    const auto ffi = m_state->ffi();
    const bool isSet = ffi && ffi->ffiModel().pi->isSet.value();
    const bool waiting = !ffi || ffi->ffiModel().waitForFirstImage.value();
    WindowContext& window = m_state->services().window;

    // The page body leaves a former blockable overlay; the body itself is kept.
    m_body->setParent(this);
    // The body was moved out first because a widget deletes its children, and it would go with the
    // old overlay. The deletion is deferred since an event that passed through the overlay may
    // still be on the stack.
    if (m_blockable) {
        m_blockable->hide();
        m_blockable->deleteLater();
        m_blockable = nullptr;
    }
    if (isSet && !waiting) {
        const QDateTime switched = toolbarMemory(window.objects()).togglePrivacyModeTime;
        // A rebuild shortly after a privacy-mode switch keeps the open dialogs and their overlay
        // state. The comparison is strict, so a gap of exactly the limit still keeps them. The
        // state is renewed before the new overlay is made, as the overlay takes it in its
        // constructor.
        if (switched.secsTo(QDateTime::currentDateTimeUtc()) > RemotePageState::kPrivacyModeSwitchGraceSecs) {
            m_state->dialogs().dismissAll();
            m_state->renewOverlayState();
        }
        m_blockable = new BlockableOverlay(m_body, m_state->overlayState(), this);
        m_blockable->setGeometry(rect());
        m_blockable->show();
    } else {
        m_body->setGeometry(rect());
    }
    // Changing a widget's parent hides it, so the body is shown again in both branches.
    m_body->show();

    m_emptyOverlay->setVisible(isSet && waiting);
    const bool android = ffi && ffi->ffiModel().isPeerAndroid();
    m_mobileActions->setVisible(!(isSet && waiting) && android &&
                                m_state->dialogs().mobileActionsVisible().value());
    m_topEmptyOverlay->setVisible(!isSet);
    // The session's dialogs show in the visible empty overlay until the blockable one takes them.
    if (!isSet)
        m_state->overlayState()->attach(m_topEmptyOverlay);
    else if (waiting)
        m_state->overlayState()->attach(m_emptyOverlay);
}

void RemotePage::rebuildDisplayView()
{
    if (!m_state->windowAlive())
        return;
    const auto ffi = m_state->ffi();
    const bool isSet = ffi && ffi->ffiModel().pi->isSet.value();
    if (!isSet) {
        // The image widget is hidden and kept, so a session whose info is set again reuses it.
        if (m_imagePaint)
            m_imagePaint->hide();
        return;
    }
    // Runs on each rebuild, also when the image widget exists already: this is how a display
    // switch reaches the textures.
    ffi->textureModel().updateCurrentDisplay(ffi->ffiModel().pi->currentDisplay);
    if (!m_imagePaint) {
        ImagePaint::Flags flags{m_state->zoomCursor(), m_state->cursorOverImage(), m_state->keyboardEnabled(),
                                m_state->remoteCursorMoved(), m_state->input().relativeMouseMode()};
        const QPointer<RemotePage> self(this);
        // The image widget calls this to wrap its content in the input regions with enter and
        // leave. Once the page has gone the child comes back unwrapped.
        m_imagePaint = new ImagePaint(ffi, flags, [self](QWidget* child) -> QWidget* {
            return self ? self->inputRegions(child, true) : child;
        });
        static_cast<LayerStack*>(m_displayHost)->addLayer(m_imagePaint);
    }
    m_imagePaint->show();
}

void RemotePage::rebuildToolbarLayer()
{
    if (!m_state->windowAlive())
        return;
    const bool relative = m_state->input().relativeMouseMode().value();
    // Relative mouse mode hides the whole layer; the toolbar in it is kept and returns when the
    // mode ends.
    if (relative) {
        m_toolbarLayer->hide();
        return;
    }
    // Made once, and only if the tab was given a toolbar state; without one the layer shows empty.
    if (!m_toolbar && m_state->args().toolbarState) {
        RemotePageState* state = m_state.get();
        const QPointer<RemotePage> self(this);
        m_toolbar = new RemoteToolbar(
            m_state->peerId(), m_state->ffi(), *m_state->args().toolbarState,
            [state](const QString& key, std::function<void(bool)> callback) {
                state->setImageHook(key, std::move(callback));
            },
            [state](const QString& key) { state->clearImageHook(key); },
            [self] {
                if (self)
                    self->rebuildBody();
            });
        static_cast<LayerStack*>(m_toolbarLayer)->addLayer(m_toolbar);
    }
    m_toolbarLayer->show();
}

void RemotePage::rebuildCursorLayer()
{
    if (!m_state->windowAlive())
        return;
    const auto ffi = m_state->ffi();
    bool embedded = false;
    if (ffi) {
        const int current = ffi->ffiModel().pi->currentDisplay;
        const QList<Display>& displays = ffi->ffiModel().pi->displays.value();
        // The index is checked against the list because the two may not match yet: with current 2
        // and two displays the cursor counts as not embedded.
        embedded = current >= 0 && current < displays.size() && displays[current].cursorEmbedded;
    }
    // A cursor that is already part of the display's picture would appear twice if it were drawn
    // here too.
    const bool shown =
        !embedded && m_state->showRemoteCursor().value() && m_state->remoteCursorMoved().value();
    if (shown && !m_cursorPaint && ffi) {
        m_cursorPaint = new CursorPaint(ffi, m_state->zoomCursor());
        static_cast<LayerStack*>(m_cursorLayer)->addLayer(m_cursorPaint);
    }
    // Once made, the cursor widget is only shown or hidden, so frequent flag changes create
    // nothing new.
    if (m_cursorPaint)
        m_cursorPaint->setVisible(shown);
}
