/*
 * Decides, before each overwrite question is put, whether an earlier answer already settles it.
 * onPreConsume finds the batch of the question's job, keeps, resets or replaces the loop's stored
 * answer, and copies it into the event. The event's consume then hands that answer to the model.
 */
#include "utils/file_dialog_event_loop.h"

#include <QDebug>

namespace {

QString optionalText(const std::optional<qint64>& value)
{
    return value ? QString::number(*value) : QStringLiteral("null");
}

QString optionalText(const std::optional<bool>& value)
{
    return value ? QString::fromLatin1(*value ? "true" : "false") : QStringLiteral("null");
}

// The core sends the job id as a number or as decimal text.
std::optional<qint64> jobIdOf(const nlohmann::ordered_json& data)
{
    const auto it = data.find("id");
    if (it == data.end())
        return std::nullopt;
    if (it->is_number_integer())
        return it->get<qint64>();
    if (!it->is_string())
        return std::nullopt;
    // Text must be a number throughout: "12" gives 12, "12a" gives none.
    bool ok = false;
    const qint64 id = QString::fromStdString(it->get<std::string>()).toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

} // namespace

QCoro::Task<> FileDialogEvent::consume()
{
    // With the model gone, the question is dropped unanswered.
    if (const auto target = model())
        co_await target->overrideFileConfirm(data(), overrideConfirm, skip);
}

QCoro::Task<> FileDialogEventLoop::onPreConsume(BaseEvent& base)
{
    auto& event = static_cast<FileDialogEvent&>(base);
    const std::optional<qint64> jobId = jobIdOf(event.data());
    const auto model = event.model();
    std::optional<qint64> batch;
    if (model && jobId)
        batch = model->transferConflictBatchId(*jobId);
    // The test of `batch` keeps two empty ids from matching and guards the `*batch` below.
    const bool remembered = model && batch && batch == model->rememberedBatchId();

    // An answer given in batch 3 serves its later questions; the first one of batch 4 clears it,
    // unless batch 4 is the remembered one.
    if (batch != m_currentBatchId && !remembered) {
        m_currentBatchId = batch;
        m_overrideConfirm.reset();
        m_skip = false;
    } else {
        m_currentBatchId = batch;
    }
    if (remembered) {
        // For a remembered batch the controller's answer wins, and having none there means skip.
        m_overrideConfirm = model->transferConflictRememberOverrideConfirm(*batch);
        m_skip = !m_overrideConfirm.has_value();
    }
    event.overrideConfirm = m_overrideConfirm;
    event.skip = m_skip;
    qInfo().noquote()
        << QStringLiteral(
               "FileDialogEventLoop: consuming<jobId: %1 batchId: %2 overrideConfirm: %3, skip: %4>")
               .arg(optionalText(jobId), optionalText(batch), optionalText(m_overrideConfirm),
                    QString::fromLatin1(m_skip ? "true" : "false"));
    co_return;
}

QCoro::Task<> FileDialogEventLoop::onEventsClear()
{
    // Forgotten so that no answer reaches questions queued later.
    m_currentBatchId.reset();
    m_overrideConfirm.reset();
    m_skip = false;
    co_return;
}
