#include "models/relative_mouse_model.h"

#include "models/pending_handler_log.h"

#include <QVersionNumber>

RelativeMouseModel::RelativeMouseModel(QUuid sessionId, Observable<bool>& relativeMouseMode,
                                       RelativeMouseCallbacks callbacks)
    : m_sessionId(sessionId), m_relativeMouseMode(relativeMouseMode), m_callbacks(std::move(callbacks))
{
}

void RelativeMouseModel::setRelativeMouseMode(bool enabled)
{
    if (enabled)
        return;
    m_relativeMouseMode.set(false);
    if (onDisabled)
        onDisabled();
}

bool RelativeMouseModel::handleKeyEvent(const KeyEventInfo&, bool, bool, bool)
{
    return false;
}

void RelativeMouseModel::onEnterOrLeaveImage(bool) {}

void RelativeMouseModel::updatePointerRegionTopLeftGlobal(const PointerEventInfo&) {}

void RelativeMouseModel::sendRelativeMouseButton(const Json&) {}

bool RelativeMouseModel::handleRelativeMouseMove(QPointF)
{
    return false;
}

QCoro::Task<> RelativeMouseModel::updatePointerLockCenter()
{
    // The pointer lock comes with the mode's own work.
    logPendingHandler("RelativeMouseModel", "updatePointerLockCenter");
    co_return;
}

void RelativeMouseModel::updateImageWidgetSize(QSizeF size)
{
    m_imageWidgetSize = size;
}

void RelativeMouseModel::onWindowBlur() {}

void RelativeMouseModel::onWindowFocus() {}

bool RelativeMouseModel::isSupported() const
{
    const std::optional<QString> platform =
        m_callbacks.peerPlatform ? m_callbacks.peerPlatform() : std::nullopt;
    if (platform == QStringLiteral("Linux"))
        return false;
    const QString version = m_callbacks.peerVersion ? m_callbacks.peerVersion() : QString();
    const QVersionNumber parsed = QVersionNumber::fromString(version);
    return !parsed.isNull() && parsed >= QVersionNumber(1, 4, 5);
}

void RelativeMouseModel::dispose()
{
    m_disposed = true;
    onDisabled = nullptr;
}
