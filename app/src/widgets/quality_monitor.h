// The overlay that shows a session's quality figures in the corner of the remote view.
#pragma once

#include "models/quality_monitor_model.h"

#include <QList>
#include <QPair>
#include <QWidget>

class QLabel;

// A child of the remote view; the model belongs to the session and outlives this control. UI thread only.
// While the model's `show` is off it is hidden and takes no space.
class QualityMonitor : public QWidget {
public:
    static constexpr int kMaxWidth = 200;
    static constexpr int kTextSize = 12;

    explicit QualityMonitor(QualityMonitorModel& model, QWidget* parent = nullptr);

    // The six (label, value) rows for these figures; labels are not translated.
    static QList<QPair<QString, QString>> rows(const QualityMonitorData& data);

private:
    void refresh();

    QualityMonitorModel& m_model; // not owned
    QList<QLabel*> m_values;      // children
};
