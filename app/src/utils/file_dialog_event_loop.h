// The file-transfer window's queue of overwrite questions, one job conflict after another.
#pragma once

#include "utils/base_event_loop.h"

#include <memory>
#include <optional>

// What the loop needs of a file-transfer model and its job controller.
class FileConflictModel {
public:
    virtual ~FileConflictModel() = default;
    virtual std::optional<qint64> transferConflictBatchId(qint64 jobId) const = 0;
    // The batch whose overwrite answer the job controller remembers, if any.
    virtual std::optional<qint64> rememberedBatchId() const = 0;
    virtual std::optional<bool> transferConflictRememberOverrideConfirm(qint64 batchId) const = 0;
    // Asks the user unless an answer or skip is given; completes when answered.
    virtual QCoro::Task<> overrideFileConfirm(nlohmann::ordered_json data,
                                              std::optional<bool> overrideConfirm, bool skip) = 0;
};

// An "overwrite" question of one job; holds its model weakly.
class FileDialogEvent final : public BaseEvent {
public:
    FileDialogEvent(nlohmann::ordered_json data, std::weak_ptr<FileConflictModel> model)
        : BaseEvent(QStringLiteral("overwrite"), std::move(data)), m_model(std::move(model))
    {
    }

    std::shared_ptr<FileConflictModel> model() const { return m_model.lock(); }
    std::optional<bool> overrideConfirm;
    bool skip = false;

    QCoro::Task<> consume() override;

private:
    std::weak_ptr<FileConflictModel> m_model;
};

class FileDialogEventLoop final : public BaseEventLoop {
    Q_OBJECT
public:
    using BaseEventLoop::BaseEventLoop;

    std::optional<qint64> currentBatchId() const { return m_currentBatchId; }
    std::optional<bool> overrideConfirm() const { return m_overrideConfirm; }
    bool skip() const { return m_skip; }
    // An answer given "for all" is carried to the batch's next questions.
    void setOverrideConfirm(std::optional<bool> answer) { m_overrideConfirm = answer; }
    void setSkip(bool skip) { m_skip = skip; }

protected:
    QCoro::Task<> onPreConsume(BaseEvent& event) override;
    QCoro::Task<> onEventsClear() override;

private:
    std::optional<qint64> m_currentBatchId;
    std::optional<bool> m_overrideConfirm;
    bool m_skip = false;
};
