// The questions of a file-transfer session (overwrite, removal, rename) and its loading dialog, as
// the models ask them; the window shows them in the session's own dialog manager.
#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class FFI;

struct FileQuestionAnswer {
    std::optional<bool> result; // overwrite: true OK, false Cancel, none Skip; removal: true OK
    bool forAll = false;        // "Do this for all conflicts" was ticked
};

class FileTransferDialogs {
public:
    virtual ~FileTransferDialogs() = default;

    virtual QCoro::Task<FileQuestionAnswer> overwrite(QString title, QString content, bool isIdentical) = 0;
    virtual QCoro::Task<FileQuestionAnswer> remove(QString title, QString content, bool showCheckbox) = 0;
    // The rename dialog: `submit` gets each submitted name and gives the error line to show, or none
    // to close the dialog. Completes when the dialog closes.
    virtual QCoro::Task<> rename(QString title, QString name,
                                 std::function<QCoro::Task<std::optional<QString>>(QString)> submit) = 0;
    virtual void showLoading(const QString& text) = 0;
    virtual void dismissAll() = 0;
};

// The questions of that session's window; none once the session is gone or where none are shown.
FileTransferDialogs* fileTransferDialogsOf(const std::weak_ptr<FFI>& session);
