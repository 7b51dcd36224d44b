// The peer's mouse cursor of one session: its images and their system-cursor keys, its position in
// the peer's coordinates, the shown display's origin, the mapping of view points onto the peer, touch
// drags (also across the peer's other remote windows) and who holds the mouse.
#pragma once

#include "models/change_notifier.h"
#include "models/cursor_data.h"
#include "models/json_fields.h"
#include "models/remote_window_coords.h"
#include "platform/cursor_cache.h"

#include <QImage>
#include <QList>
#include <QMap>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class FFI;

// Owned by its FFI, holding it weakly; UI thread only. Observers are told after every change the
// painters show. Times come from the bundle's steady clock (injectable through its environment).
class CursorModel : public ChangeNotifier, public CursorKeySet {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr double kFarAway = -10000; // far outside any display
    static constexpr std::chrono::seconds kConnectionGrace{2};
    static constexpr std::chrono::milliseconds kPeerControlHold{1000};

    struct CursorImageEntry {
        QImage image;
        double hotx = 0;
        double hoty = 0;
    };

    explicit CursorModel(std::weak_ptr<FFI> parent);

    // Peer and cursor ids.
    QString peerId() const { return m_peerId; }
    void setPeerId(const QString& peerId) { m_peerId = peerId; }
    QString currentCursorId() const { return m_id; }
    void setCurrentCursorId(const QString& id) { m_id = id; }

    // What the painters read.
    const std::optional<QImage>& image() const { return m_image; }
    double hotx() const { return m_hotx; }
    double hoty() const { return m_hoty; }
    double x() const { return m_x; }
    double y() const { return m_y; }
    double originX() const { return m_originX; }
    double originY() const { return m_originY; }
    const std::shared_ptr<CursorData>& currentData() const { return m_currentData; }
    const QMap<QString, std::shared_ptr<CursorData>>& dataById() const { return m_dataById; }
    const QMap<QString, CursorImageEntry>& imagesById() const { return m_imagesById; }
    const QSet<QString>& registeredKeys() const { return m_registeredKeys; }

    // The input model's peer-control record.
    bool localHasMouse() const { return m_localHasMouse; }
    void setLocalHasMouse(bool has) { m_localHasMouse = has; }
    bool lastMoveBlocked() const { return m_lastMoveBlocked; }
    // An area taken by on-screen key tools in touch layouts; nothing here sets them (the canvas's
    // vertical adjustment reads them).
    bool keyToolsInUse = false;
    QRectF keyToolsRect;

    // "cursor_data": numbers as decimal texts, "colors" a JSON text of 4 x width x height integers 0 to
    // 255. Bad input is logged and changes nothing.
    QCoro::Task<> updateCursorData(Json event);
    // Makes the current id's image current.
    void updateCursorId(const Json& event = {});
    // "cursor_position"; a non-decimal number is logged and changes nothing.
    QCoro::Task<> updateCursorPosition(Json event, QString peerId);
    bool isConnIn2Secs();
    bool isPeerControlProtected() const;
    void updateDisplayOrigin(double x, double y, bool updateCursorPos = true);

    // From the view to the peer.
    QCoro::Task<bool> move(double x, double y);
    void moveLocal();
    bool shouldBlock(double, double) const { return false; } // no area of the view is blocked here
    bool isInRemoteRect(QPointF local) const { return getRemotePosInRect(local).has_value(); }
    std::optional<QPointF> getRemotePosInRect(QPointF local) const;
    QRectF getVisibleRect() const;
    double scale() const;
    QPointF offset() const { return {m_x, m_y}; }
    double devicePixelRatio() const;

    // Touch drags; every caller passes touch mode true.
    QCoro::Task<> updatePan(QPointF delta, QPointF localPosition, bool touchMode);
    void trySetRemoteWindowCoords();
    void clearRemoteWindowCoords();
    const std::optional<QRectF>& windowFrame() const { return m_windowFrame; }
    const QList<RemoteWindowCoords>& otherWindowCoords() const { return *m_otherWindowCoords; }

    // CursorKeySet
    bool hasKey(const QString& key) const override { return m_registeredKeys.contains(key); }
    void addKey(const QString& key) override { m_registeredKeys.insert(key); }

    void disposeImages();
    // For a closed session: deletes this window's registered cursors (the keys stay recorded).
    void clear();

private:
    Clock::time_point now() const;
    QPointF peerPoint(QPointF local, double adjustY) const;

    std::weak_ptr<FFI> m_parent;
    std::optional<QImage> m_image;
    QMap<QString, CursorImageEntry> m_imagesById;
    std::shared_ptr<CursorData> m_currentData;
    QMap<QString, std::shared_ptr<CursorData>> m_dataById;
    QSet<QString> m_registeredKeys;
    double m_x = kFarAway;
    double m_y = kFarAway;
    QString m_id = QStringLiteral("-1");
    double m_hotx = 0;
    double m_hoty = 0;
    double m_originX = 0;
    double m_originY = 0;
    std::optional<Clock::time_point> m_firstPositionTime;
    bool m_localHasMouse = true;
    Clock::time_point m_peerMoveTime;
    std::optional<QRectF> m_windowFrame;
    // Replaced, not emptied, so a fill still running writes into the list it was given.
    std::shared_ptr<QList<RemoteWindowCoords>> m_otherWindowCoords =
        std::make_shared<QList<RemoteWindowCoords>>();
    QString m_peerId;
    bool m_lastMoveBlocked = false;
};

// The cursor for the first frame: display origin at the top-left of the shown area, cursor moved there.
QCoro::Task<> initializeCursorAndCanvas(std::shared_ptr<FFI> ffi);
