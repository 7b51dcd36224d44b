// The peer's mouse cursor of one session: the members the bundle and the dispatcher call.
#pragma once

#include "models/change_notifier.h"
#include "models/json_fields.h"
#include "models/pending_handler_log.h"

#include <QPointF>
#include <QRectF>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

class FFI;

// Owned by its FFI, holding it weakly; UI thread only.
class CursorModel : public ChangeNotifier {
public:
    explicit CursorModel(std::weak_ptr<FFI> parent) : m_parent(std::move(parent)) {}

    QString peerId() const { return m_peerId; }
    void setPeerId(const QString& peerId) { m_peerId = peerId; }
    QString currentCursorId() const { return m_currentCursorId; }
    void setCurrentCursorId(const QString& id) { m_currentCursorId = id; }

    double x() const { return m_x; }
    double y() const { return m_y; }
    double displayOriginX() const { return m_displayOrigin.x(); }
    double displayOriginY() const { return m_displayOrigin.y(); }
    QPointF offset() const { return m_offset; }

    // The key tools' rectangle while they are in use; the canvas's vertical adjustment reads it.
    bool keyToolsInUse = false;
    QRectF keyToolsRect;
    // The shown displays' top-left corner moved; the cursor's own follow-up comes with the cursor work.
    void updateDisplayOrigin(double x, double y, bool /*updateCursorPos*/ = false)
    {
        m_displayOrigin = QPointF(x, y);
        logPendingHandler("CursorModel", "updateDisplayOrigin");
    }

    QCoro::Task<> updateCursorData(Json /*event*/)
    {
        logPendingHandler("CursorModel", "updateCursorData");
        co_return;
    }
    void updateCursorId(const Json& /*event*/) { logPendingHandler("CursorModel", "updateCursorId"); }
    QCoro::Task<> updateCursorPosition(Json /*event*/, QString /*peerId*/)
    {
        logPendingHandler("CursorModel", "updateCursorPosition");
        co_return;
    }
    void clear()
    {
        m_x = m_y = 0;
        m_currentCursorId.clear();
    }

private:
    std::weak_ptr<FFI> m_parent;
    QString m_peerId;
    QString m_currentCursorId;
    double m_x = 0;
    double m_y = 0;
    QPointF m_displayOrigin;
    QPointF m_offset;
};
