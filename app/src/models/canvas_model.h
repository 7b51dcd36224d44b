// The view scale and offsets of one session: the members the bundle and the image model call.
#pragma once

#include "models/change_notifier.h"
#include "models/scroll_style.h"

#include <QSizeF>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <memory>

class FFI;

// Owned by its FFI, holding it weakly; UI thread only.
class CanvasModel : public ChangeNotifier {
public:
    static constexpr int kDefaultEdgeScrollEdgeThickness = 100;

    // Takes the session id from the parent, which must be alive.
    explicit CanvasModel(std::weak_ptr<FFI> parent);

    double x() const { return m_x; }
    double y() const { return m_y; }
    double scale() const { return m_scale; }
    double scrollX() const { return m_scrollX; }
    double scrollY() const { return m_scrollY; }
    ScrollStyle scrollStyle() const { return m_scrollStyle; }
    QSizeF size() const { return m_size; }
    int edgeScrollEdgeThickness() const { return m_edgeScrollEdgeThickness; }
    QString peerId() const { return m_peerId; }
    void setPeerId(const QString& peerId) { m_peerId = peerId; }

    // The view-style computation comes with the canvas's own work; logged until then.
    QCoro::Task<> updateViewStyle(bool refreshMousePos = true);
    // Reads the stored scroll style (null: scrollauto); an unknown text throws and keeps the old style.
    QCoro::Task<> updateScrollStyle();
    // Reads the stored edge band width; null keeps the current one.
    QCoro::Task<> initializeEdgeScrollEdgeThickness();
    void clear();

    // What the cursor model reads; the view-size computation and the offsets come with the canvas's own
    // work (until then: the stored size, a ratio of 1, no key-tool adjustment, the offset kept and logged).
    double devicePixelRatio() const { return m_devicePixelRatio; }
    QSizeF getSize() const { return m_size; }
    double getAdjustY() const { return 0; }
    void resetOffset();
    // What the view-style computation writes.
    void setOffset(double x, double y)
    {
        m_x = x;
        m_y = y;
    }
    void setScale(double scale) { m_scale = scale; }
    void setSize(QSizeF size) { m_size = size; }

private:
    std::weak_ptr<FFI> m_parent;
    QUuid m_sessionId;
    QString m_peerId;
    double m_x = 0;
    double m_y = 0;
    double m_scale = 1;
    QSizeF m_size{0, 0};
    double m_scrollX = 0;
    double m_scrollY = 0;
    ScrollStyle m_scrollStyle = ScrollStyle::scrollauto;
    int m_edgeScrollEdgeThickness = kDefaultEdgeScrollEdgeThickness;
    double m_devicePixelRatio = 1;
};
