// The connection's quality figures of one session and whether they are shown.
#pragma once

#include "models/change_notifier.h"
#include "models/json_fields.h"

#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class FFI;

// Six texts, each none until an event first carries it; a value stays until the next non-empty one.
struct QualityMonitorData {
    std::optional<QString> speed;
    std::optional<QString> fps;
    std::optional<QString> delay;
    std::optional<QString> targetBitrate;
    std::optional<QString> codecFormat;
    std::optional<QString> chroma;
};

// Owned by its FFI, holding it weakly; UI thread only. Observers are told after every quality event
// and when `show` changes.
class QualityMonitorModel : public ChangeNotifier {
public:
    explicit QualityMonitorModel(std::weak_ptr<FFI> parent) : m_parent(std::move(parent)) {}

    bool show() const { return m_show; }
    const QualityMonitorData& data() const { return m_data; }

    // Observers are told when the flag changes.
    void setShow(bool show);
    // Reads the toggle option "show-quality-monitor".
    QCoro::Task<> checkShowQualityMonitor(QUuid sessionId);
    // A malformed event keeps what it set before the failing key and tells nobody.
    void updateQualityStatus(const Json& event);

private:
    std::weak_ptr<FFI> m_parent;
    bool m_show = false;
    QualityMonitorData m_data;
};
