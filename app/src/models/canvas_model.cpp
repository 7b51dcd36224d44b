#include "models/canvas_model.h"

#include "generated_bridge/tavrix_impl.h"
#include "models/core/platform_ffi.h"
#include "models/ffi.h"
#include "models/pending_handler_log.h"

#include <stdexcept>

CanvasModel::CanvasModel(std::weak_ptr<FFI> parent) : m_parent(std::move(parent))
{
    const auto ffi = m_parent.lock();
    if (!ffi)
        throw std::logic_error("CanvasModel needs its bundle while it is built");
    m_sessionId = ffi->sessionId();
}

QCoro::Task<> CanvasModel::updateViewStyle(bool /*refreshMousePos*/)
{
    logPendingHandler("CanvasModel", "updateViewStyle");
    co_return;
}

QCoro::Task<> CanvasModel::updateScrollStyle()
{
    const std::weak_ptr<FFI> weak = m_parent;
    auto ffi = weak.lock();
    if (!ffi)
        co_return;
    auto call = ffi->environment().platformFfi->ffiBind().sessionGetScrollStyle(m_sessionId);
    ffi.reset();
    const std::optional<QString> stored = co_await std::move(call);
    if (weak.expired())
        co_return;
    const ScrollStyle style = stored ? scrollStyleFromString(*stored) : ScrollStyle::scrollauto;
    m_scrollStyle = style;
    if (style != ScrollStyle::scrollauto) {
        m_scrollX = 0;
        m_scrollY = 0;
    }
    notifyObservers();
}

QCoro::Task<> CanvasModel::initializeEdgeScrollEdgeThickness()
{
    const std::weak_ptr<FFI> weak = m_parent;
    auto ffi = weak.lock();
    if (!ffi)
        co_return;
    auto call = ffi->environment().platformFfi->ffiBind().sessionGetEdgeScrollEdgeThickness(m_sessionId);
    ffi.reset();
    const std::optional<qint32> stored = co_await std::move(call);
    if (weak.expired() || !stored)
        co_return;
    m_edgeScrollEdgeThickness = *stored;
}

void CanvasModel::resetOffset()
{
    logPendingHandler("CanvasModel", "resetOffset");
}

void CanvasModel::clear()
{
    m_x = 0;
    m_y = 0;
    m_scale = 1;
}
