#include "models/job_controller.h"

#include "common/object_registry.h"
#include "generated_bridge/tavrix_impl.h"

#include <QDebug>

#include <exception>
#include <memory>

QString jobStateText(JobState state)
{
    static const char* const names[] = {"none", "inProgress", "done", "error", "paused"};
    return QStringLiteral("JobState.") + QLatin1String(names[int(state)]);
}

QString jobTypeText(JobType type)
{
    static const char* const names[] = {"transfer", "deleteFile", "deleteDir"};
    return QStringLiteral("JobType.") + QLatin1String(names[int(type)]);
}

JobID& JobID::of(ObjectRegistry& registry)
{
    if (JobID* found = registry.tryFind<JobID>())
        return *found;
    return registry.put(std::make_shared<JobID>());
}

int JobID::next(TavrixImpl* core)
{
    QString error = QStringLiteral("no core binding");
    if (core) {
        try {
            const QString text = core->mainGetCommonSync(QStringLiteral("transfer-job-id"));
            bool ok = false;
            const int id = text.trimmed().toInt(&ok);
            if (ok)
                return id;
            error = QStringLiteral("not an integer: ") + text;
        } catch (const std::exception& failure) {
            error = QString::fromUtf8(failure.what());
        }
    }
    qWarning().noquote() << "Failed to get transfer job id: " + error;
    return ++m_counter;
}

int JobController::getJob(int id) const
{
    const auto& rows = m_jobTable.rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].id == id)
            return int(i);
    }
    return -1;
}
