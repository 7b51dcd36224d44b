/*
 * Asks the file-transfer questions as coroutines that suspend until their dialog closes. For each
 * question a builder creates the widgets, the buttons close the dialog with a value, and the
 * awaiting coroutine turns that value into an answer. A shared flag carries the "for all" tick
 * from the checkbox to the coroutine. Renaming differs: its dialog stays open while the new name
 * is submitted and closes itself only on success. The manager is held through a guarded pointer,
 * and without it no dialog is shown.
 */
#include "widgets/file_transfer_dialogs.h"

#include "common/dialog_services.h"
#include "common/lifetime_guard.h"
#include "utils/detached_task.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_button.h"
#include "widgets/overlay_dialog_manager.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>

namespace {

// The values with which the overwrite buttons close their dialog. A dialog closed without a button
// gives an empty optional, which equals none of them, not even cancelChoice with its value 0.
enum Choice { cancelChoice, skipChoice, okChoice };

const QColor kWarningRed(0xff, 0x52, 0x52);

QLabel* plainLabel(const QString& text, bool bold = false)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText); // paths and names come from the peer
    label->setWordWrap(true);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

QLabel* warningIcon()
{
    // The pixmap has 48 by 48 real pixels but is drawn in 24 by 24 logical units, so the
    // coordinates below stay within 0 to 24 and the icon remains sharp on dense screens.
    const qreal ratio = 2;
    QPixmap pixmap(QSize(24, 24) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kWarningRed, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath triangle;
    triangle.moveTo(12, 3);
    triangle.lineTo(22, 21);
    triangle.lineTo(2, 21);
    triangle.closeSubpath();
    painter.drawPath(triangle);
    painter.drawLine(QPointF(12, 9), QPointF(12, 15));
    painter.drawPoint(QPointF(12, 18));
    // Painting has to end before the label takes its copy of the pixmap.
    painter.end();
    auto* icon = new QLabel;
    icon->setPixmap(pixmap);
    return icon;
}

QWidget* titleRow(const QString& title)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(warningIcon());
    QLabel* text = plainLabel(title);
    text->setObjectName(QStringLiteral("dialogTitle"));
    layout->addWidget(text, 1);
    return row;
}

// The body of a question: fixed width, at least the minimum height.
std::pair<QWidget*, QVBoxLayout*> questionBody()
{
    auto* body = new QWidget;
    body->setFixedWidth(OverlayFileTransferDialogs::kQuestionWidth);
    body->setMinimumHeight(OverlayFileTransferDialogs::kQuestionMinHeight);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    return {body, column};
}

// The flag is shared rather than read from the box, because the coroutine looks at it after the
// dialog has closed, when the box may no longer exist.
QCheckBox* forAllBox(DialogServices& services, const std::shared_ptr<bool>& forAll)
{
    auto* box = new QCheckBox(services.translate(QStringLiteral("Do this for all conflicts")));
    QObject::connect(box, &QCheckBox::toggled, box, [forAll](bool on) { *forAll = on; });
    return box;
}

DialogButtonOptions outlined(const QString& iconName)
{
    DialogButtonOptions options;
    options.isOutline = true;
    options.icon = QIcon::fromTheme(iconName);
    return options;
}

DialogButtonOptions filled(const QString& iconName)
{
    DialogButtonOptions options;
    options.icon = QIcon::fromTheme(iconName);
    return options;
}

} // namespace

OverlayFileTransferDialogs::OverlayFileTransferDialogs(OverlayDialogManager& manager) : m_manager(&manager) {}

// The strings are taken by value so that the coroutine frame owns them across the suspension.
// After the await only locals are used, so the answer does not depend on this object or its
// manager still being there.
QCoro::Task<FileQuestionAnswer> OverlayFileTransferDialogs::overwrite(QString title, QString content,
                                                                      bool isIdentical)
{
    if (!m_manager)
        co_return FileQuestionAnswer{};
    DialogServices& services = m_manager->services();
    auto forAll = std::make_shared<bool>(false);
    OverlayDialogManager::Builder<int> builder =
        [&services, title, content, isIdentical,
         forAll](std::function<void()>, OverlayDialogManager::Close<int> close, QWidget*) -> QWidget* {
        auto [body, column] = questionBody();
        column->addWidget(plainLabel(
            services.translate(QStringLiteral("This file exists, skip or overwrite this file?")), true));
        column->addWidget(plainLabel(content));
        if (isIdentical)
            column->addWidget(plainLabel(services.translate(QStringLiteral("identical_file_tip"))));
        column->addWidget(forAllBox(services, forAll));
        // Makes a callback with a fixed choice. The OK and Cancel values are used twice, for the
        // buttons and for the dialog's submit and cancel actions, so both ways give the same
        // answer.
        const auto choose = [close](int choice) { return [close, choice] { close(choice); }; };
        CustomAlertDialog::Options options;
        options.title = titleRow(title);
        options.content = body;
        options.actions = {dialogButton(services, QStringLiteral("Cancel"), choose(cancelChoice),
                                        outlined(QStringLiteral("window-close"))),
                           dialogButton(services, QStringLiteral("Skip"), choose(skipChoice),
                                        outlined(QStringLiteral("go-next"))),
                           dialogButton(services, QStringLiteral("OK"), choose(okChoice),
                                        filled(QStringLiteral("dialog-ok")))};
        options.contentMaxWidth = kQuestionWidth;
        options.onSubmit = choose(okChoice);
        options.onCancel = choose(cancelChoice);
        return new CustomAlertDialog(std::move(options), services.isDarkTheme());
    };
    auto shown = m_manager->show<int>(std::move(builder));
    const std::optional<int> choice = co_await std::move(shown);
    // The result starts empty and stays so for Skip and for a dismissed dialog; OK makes it true
    // and Cancel false. The flag is read only now, after the dialog has closed, and is passed on
    // whatever the choice was.
    FileQuestionAnswer answer{std::nullopt, *forAll};
    if (choice == okChoice)
        answer.result = true;
    else if (choice == cancelChoice)
        answer.result = false;
    co_return answer;
}

// Works like the overwrite question but with two outcomes, so a bool is enough. Without the
// checkbox nothing can set the flag, and the answer then carries false for it.
QCoro::Task<FileQuestionAnswer> OverlayFileTransferDialogs::remove(QString title, QString content,
                                                                   bool showCheckbox)
{
    if (!m_manager)
        co_return FileQuestionAnswer{};
    DialogServices& services = m_manager->services();
    auto forAll = std::make_shared<bool>(false);
    OverlayDialogManager::Builder<bool> builder =
        [&services, title, content, showCheckbox,
         forAll](std::function<void()>, OverlayDialogManager::Close<bool> close, QWidget*) -> QWidget* {
        auto [body, column] = questionBody();
        column->addWidget(plainLabel(content));
        QLabel* irreversible = plainLabel(services.translate(QStringLiteral("This is irreversible!")), true);
        irreversible->setStyleSheet(QStringLiteral("color: %1;").arg(kWarningRed.name()));
        column->addWidget(irreversible);
        if (showCheckbox)
            column->addWidget(forAllBox(services, forAll));
        const auto cancel = [close] { close(false); };
        const auto ok = [close] { close(true); };
        CustomAlertDialog::Options options;
        options.title = titleRow(title);
        options.content = body;
        options.actions = {
            dialogButton(services, QStringLiteral("Cancel"), cancel,
                         outlined(QStringLiteral("window-close"))),
            dialogButton(services, QStringLiteral("OK"), ok, filled(QStringLiteral("dialog-ok")))};
        options.contentMaxWidth = kQuestionWidth;
        options.onSubmit = ok;
        options.onCancel = cancel;
        return new CustomAlertDialog(std::move(options), services.isDarkTheme());
    };
    auto shown = m_manager->show<bool>(std::move(builder));
    const std::optional<bool> choice = co_await std::move(shown);
    // A dismissed dialog gives an empty optional, which value_or turns into false, so nothing
    // counts as confirmed without an explicit OK.
    co_return FileQuestionAnswer{choice.value_or(false), *forAll};
}

// The submit function returns an empty optional when the name is accepted, or else the text to
// show as the reason. A refusal keeps the dialog open, so the user can correct the name and press
// OK again.
QCoro::Task<>
OverlayFileTransferDialogs::rename(QString title, QString name,
                                   std::function<QCoro::Task<std::optional<QString>>(QString)> submit)
{
    if (!m_manager)
        co_return;
    DialogServices& services = m_manager->services();
    OverlayDialogManager::Builder<bool> builder =
        [&services, title, name, submit](std::function<void()>, OverlayDialogManager::Close<bool> close,
                                         QWidget*) -> QWidget* {
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(plainLabel(title));
        body->setMinimumWidth(kQuestionWidth);
        auto* edit = new QLineEdit(name);
        edit->setObjectName(QStringLiteral("renameField"));
        edit->setMinimumHeight(edit->fontMetrics().height() * 2);
        column->addWidget(edit);
        QLabel* error = plainLabel(QString());
        error->setObjectName(QStringLiteral("renameError"));
        error->setStyleSheet(QStringLiteral("color: %1;").arg(kWarningRed.name()));
        error->setMinimumHeight(error->fontMetrics().height()); // room kept for the line
        column->addWidget(error);
        // A refusal applies to the text that was submitted, so it disappears with the first edit.
        QObject::connect(edit, &QLineEdit::textChanged, error, &QLabel::clear);
        const auto cancel = [close] { close(false); };
        const auto ok = [close, submit, edit = QPointer<QLineEdit>(edit), error = QPointer<QLabel>(error)] {
            if (!edit)
                return;
            // This lambda is a coroutine and captures nothing on purpose: the lambda object is
            // gone once the OK handler returns, while the coroutine may still be suspended.
            // Everything it needs comes in as by-value parameters, which live in the coroutine
            // frame.
            const auto check = [](std::function<QCoro::Task<std::optional<QString>>(QString)> submit,
                                  QString text, QPointer<QLabel> error,
                                  OverlayDialogManager::Close<bool> close) -> QCoro::Task<> {
                LifetimeGuard guard(error.data());
                const std::optional<QString> refused = co_await submit(text);
                // The dialog may have been closed while the submission ran, so the guard tied to
                // the error label is checked before the label or the close callback is used.
                guard.check();
                if (!refused) {
                    close(true);
                    co_return;
                }
                error->setText(*refused);
            };
            // The text goes out exactly as typed, without trimming. The handler does not wait for
            // the outcome, so the interface keeps running during the submission.
            runDetached(check(submit, edit->text(), error, close), QStringLiteral("rename"));
        };
        CustomAlertDialog::Options options;
        options.content = body;
        options.actions = {
            dialogButton(services, QStringLiteral("Cancel"), cancel,
                         outlined(QStringLiteral("window-close"))),
            dialogButton(services, QStringLiteral("OK"), ok, filled(QStringLiteral("dialog-ok")))};
        options.contentMaxWidth = kRenameMaxWidth;
        options.onSubmit = ok;
        options.onCancel = cancel;
        return new CustomAlertDialog(std::move(options), services.isDarkTheme());
    };
    auto shown = m_manager->show<bool>(std::move(builder));
    // Waits until the dialog is closed and drops the value: submit has already handled an accepted
    // name, so the caller learns only that the question is over.
    co_await std::move(shown);
}

// Does nothing once the manager is gone, as does dismissAll below.
void OverlayFileTransferDialogs::showLoading(const QString& text)
{
    if (m_manager)
        m_manager->showLoading(text);
}

void OverlayFileTransferDialogs::dismissAll()
{
    if (m_manager)
        m_manager->dismissAll();
}
