/*
 * Draws the session's picture and keeps its layout, scroll bars and cursor in step with the
 * session's models. A change of the image or canvas model, or a resize, runs relayout, which
 * computes the layout, puts the region with the frame view either directly here or into a scroll
 * area, requests a repaint and refreshes the cursor. The frame view paints from that stored
 * layout, using textures or the decoded image. Scrolling runs both ways: the canvas's controllers
 * move the bars, and bar changes update the canvas's scroll percent. Flag and cursor model changes
 * refresh only the cursor.
 */
#include "desktop/widgets/image_paint.h"

#include "common/object_registry.h"
#include "desktop/widgets/image_painter.h"
#include "models/canvas_model.h"
#include "models/cursor_data.h"
#include "models/cursor_model.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/image_model.h"
#include "models/predefined_cursor.h"
#include "models/scroll_controller.h"
#include "models/texture_control.h"
#include "models/texture_model.h"
#include "platform/cursor_cache.h"
#include "platform/custom_cursors.h"
#include "platform/pixelbuffer_texture_renderer.h"

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

class ImagePaint::FrameView : public QWidget {
public:
    explicit FrameView(ImagePaint& owner) : m_owner(owner)
    {
        setAttribute(Qt::WA_OpaquePaintEvent, false);
        // Input passes through to the region around the view, where the page's listeners sit.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The shared pointer is held for the whole paint, so the image and models used below stay
        // alive.
        const auto ffi = m_owner.session();
        const ImagePaintLayout& layout = m_owner.m_layout;
        if (!ffi || layout.mode == ImagePaintLayout::Mode::nothing)
            return;
        if (useTextures(*ffi)) {
            paintTextures(*ffi);
            return;
        }
        const std::optional<QImage>& image = ffi->imageModel().image();
        if (!image)
            return;
        QPainter painter(this);
        painter.setClipRect(QRectF(QPointF(0, 0), layout.area));
        ImagePainter{&*image, layout.painterX, layout.painterY, layout.painterScale}.paint(painter,
                                                                                           layout.area);
    }

private:
    void paintTextures(FFI& ffi)
    {
        const FfiModel& model = ffi.ffiModel();
        const ImagePaintLayout& layout = m_owner.m_layout;
        ObjectRegistry* registry = ffi.environment().registry;
        auto* renderer = registry ? registry->tryFind<PixelbufferTextureRenderer>() : nullptr;
        if (!model.rect || !renderer)
            return;
        // Subscribed on painting, because the renderer is looked up only here; repeated calls for
        // the same renderer do nothing.
        m_owner.watchRenderer(*renderer);
        QList<QRectF> displays;
        QList<double> scales;
        for (const Display& display : model.pi->getCurDisplays()) {
            displays.append(QRectF(display.x, display.y, display.width, display.height));
            scales.append(display.scale);
        }
        const double s = ffi.canvasModel().scale();
        // In the fit layout the view fills the control, so the canvas offset has to be added while
        // painting. In the scroll layout the view itself is moved by the spacers and the scroll
        // area, and adding the offset would shift the picture twice.
        const QPointF offset = layout.mode == ImagePaintLayout::Mode::fit
                                   ? QPointF(ffi.canvasModel().x(), ffi.canvasModel().y())
                                   : QPointF(0, 0);
        QPainter painter(this);
        painter.setClipRect(QRectF(QPointF(0, 0), layout.area));
        // Pixel-exact for the "original" style, the smooth filter otherwise.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, !m_owner.m_original);
        for (const auto& placement : ImagePaintLayout::textureLayout(
                 displays, scales, *model.rect, model.pi->currentDisplay, offset, s, model.isPeerLinux())) {
            TextureControl& control = ffi.textureModel().ensureControl(placement.display);
            const QImage image = renderer->latestImage(control.textureId.value());
            // A display whose texture has no image yet is skipped; the others are still drawn.
            if (!image.isNull())
                painter.drawImage(placement.rect, image);
        }
    }

    ImagePaint& m_owner;
};

// One scroll bar of the scroll layout as a client of the canvas's scroll controller.
class ImagePaint::BarClient final : public ScrollController::Client {
public:
    explicit BarClient(QScrollBar* bar) : m_bar(bar) {}
    double pixels() const override { return m_bar ? m_bar->value() : 0; }
    double maxScrollExtent() const override { return m_bar ? m_bar->maximum() : 0; }
    double viewportExtent() const override { return m_bar ? m_bar->pageStep() : 0; }
    void jumpTo(double pixels) override
    {
        // The fraction is cut off, so 12.7 becomes 12, and QScrollBar clamps the value to its
        // range. A changed value emits valueChanged, which leads back to the canvas's
        // updateScrollPercent.
        if (m_bar)
            m_bar->setValue(int(pixels));
    }

private:
    // Reads as null once the scroll area has deleted the bar; the client then reports 0 and
    // ignores jumps.
    QPointer<QScrollBar> m_bar;
};

ImagePaint::~ImagePaint()
{
    // The canvas's controllers were given references to the clients, so these must be detached
    // before the members are destroyed.
    attachScrollClients(false);
}

void ImagePaint::attachScrollClients(bool attach)
{
    // Locks the session directly instead of through session(), so that detaching still works when
    // the window is gone but the session is alive.
    const auto ffi = m_ffi.lock();
    // Both clients are made together, so testing one is enough. The comparison with the current
    // state lets relayout call this on every pass without attaching twice.
    if (!ffi || !m_horizontalClient || attach == m_clientsAttached)
        return;
    m_clientsAttached = attach;
    CanvasModel& canvas = ffi->canvasModel();
    if (attach) {
        canvas.horizontal().attach(*m_horizontalClient);
        canvas.vertical().attach(*m_verticalClient);
    } else {
        canvas.horizontal().detach(*m_horizontalClient);
        canvas.vertical().detach(*m_verticalClient);
    }
}

ImagePaint::ImagePaint(std::weak_ptr<FFI> ffi, Flags flags, ListenerBuilder listenerBuilder, QWidget* parent)
    : QWidget(parent), m_ffi(std::move(ffi)), m_flags(flags)
{
    // Without a session at this point m_window stays null, and session() returns null from then
    // on.
    if (const auto session = m_ffi.lock())
        m_window = session->environment().lifetimeOwner;
    setObjectName(QStringLiteral("imagePaint"));
    m_frame = new FrameView(*this);
    m_region = listenerBuilder ? listenerBuilder(m_frame) : m_frame;
    m_region->setParent(this);
    // Needed because setParent hides a widget.
    m_region->show();

    // The callbacks registered below are not removed by this class, so they hold a guarded pointer
    // and do nothing once the control is deleted.
    const QPointer<ImagePaint> self(this);
    const auto repaint = [self] {
        if (self)
            self->relayout();
    };
    if (const auto session = m_ffi.lock()) {
        session->imageModel().addObserver(repaint);
        session->canvasModel().addObserver(repaint);
        session->cursorModel().addObserver([self] {
            if (self)
                self->updateCursor();
        });
    }
    const auto cursor = [self](const bool&) {
        if (self)
            self->updateCursor();
    };
    m_flags.cursorOverImage.listen(cursor);
    m_flags.keyboardEnabled.listen(cursor);
    m_flags.remoteCursorMoved.listen(cursor);
    m_flags.zoomCursor.listen(cursor);
    m_flags.relativeMouseMode.listen(cursor);
    // Sets up layout and cursor at once, without waiting for a first notification.
    relayout();
}

std::shared_ptr<FFI> ImagePaint::session() const
{
    if (m_window.isNull())
        return nullptr;
    return m_ffi.lock();
}

QWidget* ImagePaint::frameView() const
{
    return m_frame;
}

bool ImagePaint::useTextures(const FFI& ffi)
{
    // A current display of -1 selects textures even when texture rendering is off.
    return ffi.imageModel().useTextureRender() || ffi.ffiModel().pi->currentDisplay == -1;
}

ImagePaintLayout::Inputs ImagePaint::layoutInputs(const FFI& ffi)
{
    const CanvasModel& canvas = ffi.canvasModel();
    const FfiModel& model = ffi.ffiModel();
    ImagePaintLayout::Inputs in;
    in.canvasX = canvas.x();
    in.canvasY = canvas.y();
    in.scale = canvas.scale();
    in.viewSize = canvas.size();
    in.scrollStyle = canvas.scrollStyle();
    in.imageOverflow = canvas.imageOverflow.value();
    const QList<Display> shown = model.pi->getCurDisplays();
    in.shownDisplays = int(shown.size());
    in.peerLinux = model.isPeerLinux();
    // With no display shown, the scale keeps the default of Inputs.
    if (!shown.isEmpty())
        in.firstDisplayScale = shown.first().scale;
    in.displayWidth = canvas.getDisplayWidth();
    in.displayHeight = canvas.getDisplayHeight();
    return in;
}

void ImagePaint::setLayoutInputsSource(std::function<ImagePaintLayout::Inputs(const FFI&)> source)
{
    // An empty function brings back layoutInputs.
    m_inputsSource = std::move(source);
    relayout();
}

void ImagePaint::watchRenderer(PixelbufferTextureRenderer& renderer)
{
    // This runs on every texture paint; without the check each one would add another listener.
    if (m_watchedRenderer == &renderer)
        return;
    m_watchedRenderer = &renderer;
    const QPointer<QWidget> frame(m_frame);
    renderer.addRepaintListener([frame](int64_t) {
        if (frame)
            frame->update();
    });
}

void ImagePaint::resizeEvent(QResizeEvent*)
{
    relayout();
}

void ImagePaint::relayout()
{
    const auto ffi = session();
    // Without a session the layout is a default one, so this function still runs to its end.
    m_layout = ffi ? ImagePaintLayout::compute(m_inputsSource ? m_inputsSource(*ffi) : layoutInputs(*ffi))
                   : ImagePaintLayout{};
    m_original = ffi && ffi->canvasModel().lastViewStyle().style == QLatin1String("original");
    if (m_layout.mode == ImagePaintLayout::Mode::scroll) {
        // Built on the first scroll layout, then kept and only hidden, so the bars and their
        // clients stay the same objects.
        if (!m_scroll) {
            m_scroll = new QScrollArea(this);
            m_scroll->setObjectName(QStringLiteral("imageScroll"));
            m_scroll->setFrameShape(QFrame::NoFrame);
            // The content keeps the size set below; the part of it beyond the viewport gives the
            // bars their range.
            m_scroll->setWidgetResizable(false);
            m_scroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            m_scroll->setStyleSheet(
                QStringLiteral("QScrollArea { background: transparent; } "
                               "QScrollBar:horizontal { height: 12px; background: transparent; } "
                               "QScrollBar:vertical { width: 12px; background: transparent; } "
                               "QScrollBar::handle { background: grey; border-radius: 6px; } "
                               "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"));
            m_scrollContent = new QWidget;
            m_scrollContent->setAutoFillBackground(false);
            m_scroll->setWidget(m_scrollContent);
            m_scroll->viewport()->setAutoFillBackground(false);
            m_horizontalClient = std::make_unique<BarClient>(m_scroll->horizontalScrollBar());
            m_verticalClient = std::make_unique<BarClient>(m_scroll->verticalScrollBar());
            const QPointer<ImagePaint> self(this);
            const auto scrolled = [self](int) {
                if (!self)
                    return;
                if (const auto session = self->session())
                    session->canvasModel().updateScrollPercent();
            };
            connect(m_scroll->horizontalScrollBar(), &QScrollBar::valueChanged, this, scrolled);
            connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, scrolled);
        }
        // Must follow the creation of the clients above, since attaching does nothing without
        // them.
        attachScrollClients(true);
        m_scroll->setHorizontalScrollBarPolicy(m_layout.horizontalScroll ? Qt::ScrollBarAlwaysOn
                                                                         : Qt::ScrollBarAlwaysOff);
        m_scroll->setVerticalScrollBarPolicy(m_layout.verticalScroll ? Qt::ScrollBarAlwaysOn
                                                                     : Qt::ScrollBarAlwaysOff);
        const QSize area = m_layout.area.toSize();
        // The spacers are cut to whole pixels: an area 1920 wide with a left spacer of 10.6 gives
        // content 1930 wide, with the region at x = 10.
        m_scrollContent->resize(area.width() + int(m_layout.leftSpacer),
                                area.height() + int(m_layout.topSpacer));
        // Reparented only on a switch of layout, as setParent hides the region; the show below
        // brings it back.
        if (m_region->parentWidget() != m_scrollContent)
            m_region->setParent(m_scrollContent);
        m_region->setGeometry(int(m_layout.leftSpacer), int(m_layout.topSpacer), area.width(), area.height());
        m_region->show();
        m_scroll->setGeometry(rect());
        m_scroll->show();
    } else {
        // The region must leave the scroll content before the scroll area is hidden, or it would
        // be hidden with it.
        if (m_region->parentWidget() != this)
            m_region->setParent(this);
        m_region->setGeometry(rect());
        // Also shows the region again after the reparenting; any mode other than fit leaves it
        // hidden here.
        m_region->setVisible(m_layout.mode == ImagePaintLayout::Mode::fit);
        if (m_scroll)
            m_scroll->hide();
        attachScrollClients(false);
    }
    // A new frame can arrive with layout and geometry unchanged, so the repaint is requested
    // explicitly.
    m_frame->update();
    updateCursor();
}

void ImagePaint::updateCursor()
{
    const auto ffi = session();
    ImageCursorRule::Inputs in;
    in.cursorOverImage = m_flags.cursorOverImage.value();
    in.relativeMouseMode = m_flags.relativeMouseMode.value();
    in.keyboardEnabled = m_flags.keyboardEnabled.value();
    in.remoteCursorMoved = m_flags.remoteCursorMoved.value();
    in.zoomCursor = m_flags.zoomCursor.value();
    std::shared_ptr<CursorData> data;
    // Without a session the inputs below keep their defaults: scale 1 and no cursor data. The
    // page's flags still count.
    if (ffi) {
        const CanvasModel& canvas = ffi->canvasModel();
        in.scale = canvas.scale();
        in.devicePixelRatio = canvas.devicePixelRatio();
        in.cursorEmbedded = canvas.cursorEmbedded();
        in.adaptiveViewStyle = canvas.lastViewStyle().style == QLatin1String("adaptive");
        // Sharing ownership keeps the cursor data valid while the cursor is built from it, even if
        // the model moves on to another.
        data = ffi->cursorModel().currentData();
        in.hasCursorData = data != nullptr;
    }
    m_cursorRule = ImageCursorRule::choose(in);
    ObjectRegistry* registry = ffi ? ffi->environment().registry : nullptr;
    CustomCursors* cursors = registry ? registry->tryFind<CustomCursors>() : nullptr;
    std::optional<QCursor> custom;
    // A non-null cursors implies a session, because the registry was reached through it; ffi can
    // therefore be dereferenced here and below.
    if (cursors && m_cursorRule.kind == ImageCursorRule::Kind::custom && data)
        custom = buildCursorOfCache(*cursors, ffi->cursorModel(), data.get(), m_cursorRule.cursorScale);
    if (cursors && m_cursorRule.kind == ImageCursorRule::Kind::forbidden) {
        if (std::optional<CursorData> forbidden = preForbiddenCursor().cursorData())
            custom = buildCursorOfCache(*cursors, ffi->cursorModel(), &*forbidden, m_cursorRule.cursorScale);
    }
    switch (m_cursorRule.kind) {
    case ImageCursorRule::Kind::defer:
        unsetCursor();
        break;
    case ImageCursorRule::Kind::none:
        setCursor(Qt::BlankCursor);
        break;
    case ImageCursorRule::Kind::custom:
    case ImageCursorRule::Kind::arrow:
        // Falls back to the system arrow when no custom cursor was built, for instance because no
        // CustomCursors is registered.
        setCursor(custom ? *custom : QCursor(Qt::ArrowCursor));
        break;
    case ImageCursorRule::Kind::forbidden:
        setCursor(custom ? *custom : QCursor(Qt::ForbiddenCursor));
        break;
    }
}
