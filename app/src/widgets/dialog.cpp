/*
 * Builds the address book's small forms as widgets and passes them, wrapped in builder lambdas, to
 * the overlay dialog manager, which supplies the `close` function. What a form shows is read from
 * the model or the arguments before the builder is made and captured by value; the model itself is
 * captured by reference, for the write on "OK". That write takes one of two paths: the note,
 * password and add-peers forms call the model and close at once, while delete, rename and tags
 * start the caller's coroutine detached and close when it ends. Nothing is returned, so a caller
 * learns the outcome only through its callbacks or the model.
 */
#include "widgets/dialog.h"

#include "common/app_assets.h"
#include "common/dialog_services.h"
#include "common/svg_color.h"
#include "models/ab_model.h"
#include "utils/detached_task.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_button.h"
#include "widgets/overlay_dialog_manager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace {

using Close = OverlayDialogManager::Close<bool>;

// Plain text format keeps a title such as "<b>x</b>" literal; by default QLabel would detect the
// markup and render it. The label has no parent yet, so the caller must put it into a layout or a
// dialog that takes it over.
QLabel* heading(const QString& text)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(QStringLiteral("dialogTitle"));
    QFont font = label->font();
    font.setPointSizeF(16);
    label->setFont(font);
    return label;
}

// The icon is drawn at 22 by 22 and the heading gets the stretch, so extra width goes to the text.
// An invalid `colour` becomes nullopt, which tells svgColor() that no colour was asked for.
QWidget* titledRow(const QString& text, const QString& icon, QColor colour)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* picture = new QLabel;
    picture->setPixmap(renderSvg(assetPath(QStringLiteral("assets/icons/peers/%1.svg").arg(icon)),
                                 QSize(22, 22),
                                 svgColor(colour.isValid() ? std::optional(colour) : std::nullopt)));
    layout->addWidget(picture);
    layout->addWidget(heading(text), 1);
    return row;
}

// Runs `task`, then closes the dialog when it is still open.
QCoro::Task<> thenClose(std::function<QCoro::Task<>()> task, QPointer<QWidget> dialog, Close close)
{
    // The parameters are held by value in the coroutine's frame, so `task` and everything it
    // captured stay alive until the awaited work ends, even if the dialog and its button handlers
    // are gone by then. An empty `task` goes straight to closing.
    try {
        if (task)
            co_await task();
    } catch (const std::exception& error) {
        // The error stops here: it is logged, and the dialog then closes just as it does after a
        // successful action.
        qWarning().noquote() << "dialog action failed:" << error.what();
    }
    // The user can cancel while the task is still running. The QPointer turns null once the dialog
    // widget is destroyed, and `close` is then left alone. The nullopt result is the same one that
    // "Cancel" gives.
    if (dialog)
        close(std::nullopt);
}

// Fixes the result type to bool for all forms here, matching `Close`: they end with true after a
// direct model write, or with nullopt when there is no result to report.
void show(OverlayDialogManager& dialogs, OverlayDialogManager::Builder<bool> builder, const QString& what)
{
    dialogs.showDetached(std::move(builder), {}, what);
}

// `submit` and `cancel` are the keyboard's way to the same handlers that the callers also put on
// their buttons, so both routes must be given the same lambda to behave alike. `content` may be
// null, as in the delete confirmation, which has only a title.
CustomAlertDialog* frame(DialogServices& services, QWidget* title, QWidget* content, QList<QWidget*> actions,
                         std::function<void()> submit, std::function<void()> cancel, int width = 500)
{
    CustomAlertDialog::Options options;
    options.title = title;
    options.content = content;
    options.actions = std::move(actions);
    options.contentMaxWidth = width;
    options.onSubmit = std::move(submit);
    options.onCancel = std::move(cancel);
    return new CustomAlertDialog(std::move(options), services.isDarkTheme());
}

} // namespace

// `title` is shown as given and the translator stays unused; the button labels are translated
// inside dialogButton(). An empty `action` is allowed and makes "OK" just close. `services` is
// captured by reference, here and in the other forms, so it must outlive the open dialog.
void deleteConfirmDialog(OverlayDialogManager& dialogs, Translate, std::function<QCoro::Task<>()> action,
                         QString title)
{
    DialogServices& services = dialogs.services();
    show(
        dialogs,
        [&services, action, title](std::function<void()>, Close close, QWidget*) -> QWidget* {
            // `ok` needs the dialog, but the dialog is built from `ok`. The shared holder breaks
            // that circle: the copies of `ok` in the button and in the submit handler share one
            // QPointer, which is filled after frame() returns and read only when `ok` runs.
            auto holder = std::make_shared<QPointer<QWidget>>();
            const auto cancel = [close] { close(std::nullopt); };
            const auto ok = [action, holder, close] {
                runDetached(thenClose(action, *holder, close), QStringLiteral("deleteConfirmDialog:"));
            };
            DialogButtonOptions outline;
            outline.isOutline = true;
            QWidget* dialog =
                frame(services, titledRow(title, QStringLiteral("delete"), QColor(0xFFFF4D4F)), nullptr,
                      {dialogButton(services, QStringLiteral("Cancel"), cancel, outline),
                       dialogButton(services, QStringLiteral("OK"), ok)},
                      ok, cancel);
            *holder = dialog;
            return dialog;
        },
        QStringLiteral("deleteConfirmDialog failed:"));
}

// `validator` and `onCancel` may be empty and are tested before use, since calling an empty
// std::function throws. The new name is not compared with `oldName`, so "OK" on an unchanged name
// still runs `submit`.
void renameDialog(OverlayDialogManager& dialogs, Translate translate, QString oldName,
                  std::function<QCoro::Task<>(QString)> submit, std::function<void()> onCancel,
                  std::function<QString(const QString&)> validator)
{
    DialogServices& services = dialogs.services();
    show(
        dialogs,
        [&services, translate, oldName, submit, onCancel, validator](std::function<void()>, Close close,
                                                                     QWidget*) -> QWidget* {
            auto* body = new QWidget;
            auto* column = new QVBoxLayout(body);
            column->setContentsMargins(0, 0, 0, 0);
            column->addWidget(new QLabel(translate(QStringLiteral("Name"))));
            auto* field = new QLineEdit(oldName);
            field->setObjectName(QStringLiteral("renameField"));
            column->addWidget(field);
            auto* error = new QLabel;
            error->setStyleSheet(QStringLiteral("color: #ff4d4f"));
            error->hide();
            column->addWidget(error);
            auto holder = std::make_shared<QPointer<QWidget>>();
            // `onCancel` runs before the close, while the dialog still exists.
            const auto cancel = [close, onCancel] {
                if (onCancel)
                    onCancel();
                close(std::nullopt);
            };
            // The name is trimmed before it is checked, so the validator and `submit` see the same
            // text: " pc1 " is checked and submitted as "pc1".
            const auto ok = [field, error, validator, submit, holder, close] {
                const QString text = field->text().trimmed();
                if (validator) {
                    const QString refusal = validator(text);
                    // An empty string from the validator means the name is accepted. Any other
                    // text is the reason for refusing it: it appears under the field and the early
                    // return keeps the dialog open for another try.
                    if (!refusal.isEmpty()) {
                        error->setText(refusal);
                        error->show();
                        return;
                    }
                }
                // `text` is copied into the task, so the running coroutine does not touch the
                // field, which may be destroyed before the work ends.
                runDetached(thenClose([submit, text]() { return submit(text); }, *holder, close),
                            QStringLiteral("renameDialog:"));
            };
            DialogButtonOptions outline;
            outline.isOutline = true;
            QWidget* dialog = frame(services, heading(translate(QStringLiteral("Rename"))), body,
                                    {dialogButton(services, QStringLiteral("Cancel"), cancel, outline),
                                     dialogButton(services, QStringLiteral("OK"), ok)},
                                    ok, cancel);
            *holder = dialog;
            field->setFocus();
            return dialog;
        },
        QStringLiteral("renameDialog failed:"));
}

// `title` is a translation key, while `text` must arrive ready to show. One handler serves the
// button, submit and cancel, so every way out ends with the same empty result.
void infoDialog(OverlayDialogManager& dialogs, Translate translate, QString title, QString text)
{
    DialogServices& services = dialogs.services();
    show(
        dialogs,
        [&services, translate, title, text](std::function<void()>, Close close, QWidget*) -> QWidget* {
            const auto done = [close] { close(std::nullopt); };
            auto* content = new QLabel(text);
            content->setTextFormat(Qt::PlainText);
            content->setWordWrap(true);
            return frame(services, heading(translate(title)), content,
                         {dialogButton(services, QStringLiteral("OK"), done)}, done, done);
        },
        QStringLiteral("infoDialog failed:"));
}

// `ab` is captured by reference and written to when "OK" runs, so the model must outlive the open
// dialog.
void editAbPeerNoteDialog(OverlayDialogManager& dialogs, AbModel& ab, QString id, Translate translate)
{
    DialogServices& services = dialogs.services();
    // The note is copied out at once, so the builder keeps no pointer into the model, whose peers
    // may change before it runs. An id that is not found gives an empty field.
    const Peer* peer = ab.find(id);
    const QString note = peer ? peer->note : QString();
    show(
        dialogs,
        [&services, &ab, id, note, translate](std::function<void()>, Close close, QWidget*) -> QWidget* {
            auto* field = new QLineEdit(note);
            field->setObjectName(QStringLiteral("noteField"));
            const auto cancel = [close] { close(std::nullopt); };
            // The model is updated before the close because `field` belongs to the dialog. The
            // text is stored as typed, without trimming.
            const auto ok = [&ab, id, field, close] {
                ab.setNote(id, field->text());
                close(true);
            };
            DialogButtonOptions outline;
            outline.isOutline = true;
            return frame(services, heading(translate(QStringLiteral("Edit note"))), field,
                         {dialogButton(services, QStringLiteral("Cancel"), cancel, outline),
                          dialogButton(services, QStringLiteral("OK"), ok)},
                         ok, cancel);
        },
        QStringLiteral("editAbPeerNoteDialog failed:"));
}

// Only `submit` receives the choice; this form does not write to the model itself.
void editAbTagDialog(OverlayDialogManager& dialogs, AbModel& ab, QStringList current,
                     std::function<QCoro::Task<>(QStringList)> submit, Translate translate)
{
    DialogServices& services = dialogs.services();
    // A copy of the tag list, so later changes to the book do not alter the check boxes of an open
    // dialog.
    const QStringList all = ab.current().tags;
    show(
        dialogs,
        [&services, all, current, submit, translate](std::function<void()>, Close close,
                                                     QWidget*) -> QWidget* {
            auto* body = new QWidget;
            auto* column = new QVBoxLayout(body);
            QList<QCheckBox*> boxes;
            for (const QString& tag : all) {
                auto* box = new QCheckBox(tag);
                box->setChecked(current.contains(tag));
                column->addWidget(box);
                boxes.append(box);
            }
            auto holder = std::make_shared<QPointer<QWidget>>();
            const auto cancel = [close] { close(std::nullopt); };
            // The choice is gathered from the boxes before the task starts, so the coroutine works
            // on its own list and not on widgets. It follows the book's order, not that of
            // `current`: with book tags a, b, c and `current` holding c, a, an unchanged form
            // submits a, c.
            const auto ok = [boxes, submit, holder, close] {
                QStringList chosen;
                for (QCheckBox* box : boxes) {
                    if (box->isChecked())
                        chosen.append(box->text());
                }
                runDetached(thenClose([submit, chosen]() { return submit(chosen); }, *holder, close),
                            QStringLiteral("editAbTagDialog:"));
            };
            DialogButtonOptions outline;
            outline.isOutline = true;
            QWidget* dialog = frame(services, heading(translate(QStringLiteral("Edit Tag"))), body,
                                    {dialogButton(services, QStringLiteral("Cancel"), cancel, outline),
                                     dialogButton(services, QStringLiteral("OK"), ok)},
                                    ok, cancel);
            *holder = dialog;
            return dialog;
        },
        QStringLiteral("editAbTagDialog failed:"));
}

// The peer is a copy taken at opening, and only its id and whether it has a password are used. The
// write goes to the book called `bookName`, which need not be the current one.
void setSharedAbPasswordDialog(OverlayDialogManager& dialogs, AbModel& ab, QString bookName, Peer peer,
                               Translate translate)
{
    DialogServices& services = dialogs.services();
    // Decides both the title and whether "Remove" appears; it is not evaluated again while the
    // dialog is open.
    const bool hasPassword = !peer.password.isEmpty();
    show(
        dialogs,
        [&services, &ab, bookName, peer, hasPassword, translate](std::function<void()>, Close close,
                                                                 QWidget*) -> QWidget* {
            auto* field = new QLineEdit;
            field->setObjectName(QStringLiteral("sharedPasswordField"));
            field->setEchoMode(QLineEdit::Password);
            const auto cancel = [close] { close(std::nullopt); };
            const auto ok = [&ab, bookName, id = peer.id, field, close] {
                ab.setSharedPassword(bookName, id, field->text());
                close(true);
            };
            DialogButtonOptions outline;
            outline.isOutline = true;
            QList<QWidget*> buttons{dialogButton(services, QStringLiteral("Cancel"), cancel, outline)};
            // Appended between the other two, giving the order "Cancel", "Remove", "OK". Removal
            // is a write of a null string and ignores whatever is in the field. Enter still runs
            // `ok`.
            if (hasPassword)
                buttons.append(
                    dialogButton(services, QStringLiteral("Remove"), [&ab, bookName, id = peer.id, close] {
                        ab.setSharedPassword(bookName, id, QString());
                        close(true);
                    }));
            buttons.append(dialogButton(services, QStringLiteral("OK"), ok));
            const QString title =
                hasPassword ? QStringLiteral("Change Password") : QStringLiteral("Set shared password");
            return frame(services, heading(translate(title)), field, buttons, ok, cancel);
        },
        QStringLiteral("setSharedAbPasswordDialog failed:"));
}

// With writable books A and B and A current, the chooser offers only B when `onAbTab` is true, and
// both otherwise.
void addPeersToAbDialog(OverlayDialogManager& dialogs, AbModel& ab, std::vector<Peer> peers, bool onAbTab,
                        Translate translate)
{
    QStringList books = ab.addressBooksCanWrite();
    const AddressBook& current = ab.current();
    // This test must come before the current book is taken out of the list below: with only the
    // personal book writable and `onAbTab` true, the list would end up empty and nothing would be
    // added.
    if (books.size() == 1 && books.first() == QLatin1String(AbModel::kPersonalName) &&
        current.name == books.first()) {
        ab.addPeersTo(books.first(), peers);
        return;
    }
    if (onAbTab)
        books.removeAll(current.name);
    // A chooser without entries would leave "OK" with no book to name, so no dialog is opened.
    if (books.isEmpty()) {
        qDebug() << "no address book to add peers to, should not happen";
        return;
    }
    DialogServices& services = dialogs.services();
    show(
        dialogs,
        [&services, &ab, books, peers, translate](std::function<void()>, Close close, QWidget*) -> QWidget* {
            auto* chooser = new QComboBox;
            chooser->setObjectName(QStringLiteral("bookChooser"));
            chooser->addItems(books);
            const auto cancel = [close] { close(std::nullopt); };
            // The book is looked up by the chosen name when "OK" runs, so the entries must stay
            // the exact, untranslated book names.
            const auto ok = [&ab, chooser, peers, close] {
                ab.addPeersTo(chooser->currentText(), peers);
                close(true);
            };
            DialogButtonOptions outline;
            outline.isOutline = true;
            return frame(services, heading(translate(QStringLiteral("Add to address book"))), chooser,
                         {dialogButton(services, QStringLiteral("Cancel"), cancel, outline),
                          dialogButton(services, QStringLiteral("OK"), ok)},
                         ok, cancel);
        },
        QStringLiteral("addPeersToAbDialog failed:"));
}
