// The file-transfer questions (overwrite, removal, rename) in a session's dialog manager.
#pragma once

#include "models/file_transfer_dialogs.h"

#include <QPointer>

class OverlayDialogManager;

class OverlayFileTransferDialogs final : public FileTransferDialogs {
public:
    static constexpr int kQuestionWidth = 400;
    static constexpr int kQuestionMinHeight = 100;
    static constexpr int kRenameMaxWidth = 500;

    explicit OverlayFileTransferDialogs(OverlayDialogManager& manager);
    bool attached() const { return !m_manager.isNull(); }

    // A dismissed overwrite question counts as Skip; a dismissed removal as Cancel.
    QCoro::Task<FileQuestionAnswer> overwrite(QString title, QString content, bool isIdentical) override;
    QCoro::Task<FileQuestionAnswer> remove(QString title, QString content, bool showCheckbox) override;
    QCoro::Task<> rename(QString title, QString name,
                         std::function<QCoro::Task<std::optional<QString>>(QString)> submit) override;
    void showLoading(const QString& text) override;
    void dismissAll() override;

private:
    QPointer<OverlayDialogManager> m_manager;
};
