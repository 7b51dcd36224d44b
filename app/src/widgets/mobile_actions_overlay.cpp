/*
 * Works out the scale and place of a floating action bar and keeps it laid out inside an overlay
 * layer. Each resize drops the old bar, asks mobileActionsBarSpec for fresh numbers, passes them
 * to the factory and masks the layer to the result. The spec carries a pointer to the stored
 * position, so that object must outlive the bar as well as the layer.
 */
#include "widgets/mobile_actions_overlay.h"

#include <QPointer>
#include <QResizeEvent>

#include <algorithm>

namespace {

constexpr double kBarWidth = 200;
constexpr double kBarHeight = 45;
constexpr double kBottomOffset = 125;
constexpr double kMinScale = 0.85;

// Masked to its bar, so the pointer reaches the page everywhere else.
class MobileActionsEntry : public QWidget {
public:
    MobileActionsEntry(std::function<void()> onHide, MobileActionsSession session,
                       DraggableKeyPosition& position, MobileActionsBarFactory bar)
        : m_onHide(std::move(onHide)), m_session(std::move(session)), m_position(position),
          m_factory(std::move(bar))
    {
        setObjectName(QStringLiteral("mobileActionsEntry"));
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        rebuild();
    }

private:
    void rebuild()
    {
        // The old bar goes at a later turn of the event loop, so a resize set off from inside it
        // does not destroy it mid-call.
        if (m_bar)
            m_bar->deleteLater();
        const MobileActionsBarSpec spec = mobileActionsBarSpec(m_position, size(), m_session, m_onHide);
        m_bar = m_factory ? m_factory(spec) : nullptr;
        if (!m_bar) {
            // An empty region would clear the mask and let the layer catch the whole page, so one
            // pixel is left.
            setMask(QRegion(0, 0, 1, 1));
            return;
        }
        m_bar->setParent(this);
        // Read after the spec is made, since making it may have set or moved the position.
        const QPointF at = m_position.position();
        m_bar->setGeometry(int(at.x()), int(at.y()), int(spec.width * spec.scale),
                           int(spec.height * spec.scale));
        m_bar->show();
        // Only the bar catches the pointer; the page under the rest of the layer gets it.
        setMask(m_bar->geometry());
    }

    std::function<void()> m_onHide;
    MobileActionsSession m_session;
    DraggableKeyPosition& m_position;
    MobileActionsBarFactory m_factory;
    QPointer<QWidget> m_bar;
};

} // namespace

MobileActionsBarSpec mobileActionsBarSpec(DraggableKeyPosition& position, QSizeF screen,
                                          const MobileActionsSession& session, std::function<void()> onHide)
{
    const double canvas = session.canvasScale ? session.canvasScale() : 1.0;
    // A canvas scale of 0.5 gives 1.0; one of 0.3 would give 0.6 and is raised to 0.85.
    const double scale = std::max(canvas * 2, kMinScale);
    // On a 400 by 800 layer at scale 1 the first position is x = (400 - 200) / 2 = 100 and y = 800
    // - 125 = 675.
    if (position.isInvalid())
        position.update(
            QPointF((screen.width() - kBarWidth * scale) / 2, screen.height() - kBottomOffset * scale));
    else
        position.tryAdjust(kBarWidth, kBarHeight, scale);
    MobileActionsBarSpec spec;
    spec.position = &position;
    spec.width = kBarWidth;
    spec.height = kBarHeight;
    spec.scale = scale;
    spec.onBack = session.onMobileBack;
    spec.onHome = session.onMobileHome;
    spec.onApps = session.onMobileApps;
    spec.onHide = std::move(onHide);
    return spec;
}

QWidget* makeMobileActionsOverlayEntry(std::function<void()> onHide, MobileActionsSession session,
                                       DraggableKeyPosition& position, MobileActionsBarFactory bar)
{
    return new MobileActionsEntry(std::move(onHide), std::move(session), position, std::move(bar));
}
