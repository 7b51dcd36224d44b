/*
 * Stacks a transparent layer over the page and ties it to the shared state's blocked flag. While
 * the flag is set, the layer takes mouse presses and passes them to the state's click callback;
 * otherwise they fall through to the page.
 */
#include "widgets/blockable_overlay.h"

#include "widgets/blockable_overlay_state.h"

#include <QMouseEvent>
#include <QPointer>

namespace {

// Transparent; catches the pointer only while blocked.
class MiddleLayer : public QWidget {
public:
    explicit MiddleLayer(std::weak_ptr<BlockableOverlayState> state) : m_state(std::move(state)) {}

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        event->accept();
        // The locked pointer keeps the state alive until the callback returns.
        if (const auto state = m_state.lock(); state && state->middleBlockClickCallback)
            state->middleBlockClickCallback();
    }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }

private:
    std::weak_ptr<BlockableOverlayState> m_state;
};

} // namespace

BlockableOverlay::BlockableOverlay(QWidget* page, std::shared_ptr<BlockableOverlayState> state,
                                   QWidget* parent)
    : Overlay(parent), m_state(std::move(state))
{
    m_state->attach(this);
    setBase(page);
    m_middle = new MiddleLayer(m_state);
    m_middle->setObjectName(QStringLiteral("middleLayer"));
    // The listener is stored in the shared state, which can outlive this overlay, so it checks
    // that the layer still exists.
    const auto follow = [middle = QPointer<QWidget>(m_middle)](bool blocked) {
        if (middle)
            middle->setAttribute(Qt::WA_TransparentForMouseEvents, !blocked);
    };
    // Applies the present value at once; the listener takes care of later changes.
    follow(m_state->middleBlocked());
    m_state->addMiddleBlockedListener(follow);
    insert(m_middle);
}
