/*
 * Builds the session's notices on the shared dialog helpers and turns their buttons into core
 * calls. Each show function locks the weak session first and does nothing when it is gone; the
 * handlers that reach the session test it again when pressed, because a dialog can outlast its
 * session. The screenshot dialog answers the core with an action code, and its save path runs on
 * in a coroutine that waits for a file name. The printer dialog keeps its choices in a shared
 * state object, so they survive a rebuild of its widgets.
 */
#include "widgets/session_notices.h"

#include "common/dialog_services.h"
#include "common/frame_core_calls.h"
#include "common/lifetime_guard.h"
#include "generated_bridge/tavrix_impl.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/printer_model.h"
#include "utils/detached_task.h"
#include "widgets/close_connection.h"
#include "widgets/msg_box.h"
#include "widgets/overlay_dialog_manager.h"
#include "widgets/session_dialog_parts.h"

#include <QDateTime>
#include <QListWidget>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

using namespace session_dialogs;

namespace {

constexpr int kPrinterRowHeight = 30;
const QString kGreen = QStringLiteral("background: #4CAF50; border-color: #4CAF50; color: white;");
// The base for three uses: the dialog's body, its tag and, with "-error" added, the message box
// after a failed save.
const QString kScreenshotType = QStringLiteral("custom-nook-nocancel-hasclose");
const QString kScreenshotTitle = QStringLiteral("Take screenshot");

// Turns a task with a text result into one without, the form in which the screenshot actions go to
// runDetached. The task is taken by value so that it lives in this coroutine's frame until it
// ends.
QCoro::Task<> discardText(QCoro::Task<QString> task)
{
    co_await std::move(task);
}

// Locks the session at the moment of the press, so a button left over from a closed session does
// nothing. `forceRelay` is true for the relay button and false for Retry.
void reconnect(const std::weak_ptr<FFI>& weak, bool forceRelay)
{
    if (const auto session = weak.lock())
        session->ffiModel().reconnect(session->sessionId(), forceRelay);
}

// Asks for a file name, then hands the core either the path or the refusal. The arguments are
// taken by value because the coroutine runs on after the timer callback that started it has
// returned; references into that callback would dangle.
QCoro::Task<> saveScreenshot(std::weak_ptr<FFI> weak, QPointer<OverlayDialogManager> manager,
                             SaveFilePicker picker, QString title)
{
    LifetimeGuard guard(manager);
    // The time in seconds tells one proposed name from the next: 1700000000 gives
    // screenshot_1700000000.png. Two shots within the same second get the same proposal.
    const QString name = QStringLiteral("screenshot_%1.png").arg(QDateTime::currentSecsSinceEpoch());
    auto picking = picker(title, name, QStringLiteral("png"));
    const std::optional<QString> path = co_await std::move(picking);
    // The manager may have gone while the file dialog was open, so the guard is asked before
    // anything else is touched.
    guard.check();
    // The session is locked only after the picker returns, so an open file dialog does not keep it
    // alive. From here the strong pointer stays in the coroutine's frame and holds the session
    // through the next wait.
    const auto session = weak.lock();
    if (!session)
        co_return;
    TavrixImpl& bind = core(*session);
    const QUuid sessionId = session->sessionId();
    // No path means the file dialog was given up. The core is still told, with the same "2" that
    // the Cancel button sends, and its answer is ignored.
    if (!path) {
        co_await bind.sessionHandleScreenshot(sessionId, QStringLiteral("2"));
        co_return;
    }
    // The path follows the "0:" directly, so /tmp/a.png is sent as 0:/tmp/a.png. An empty answer
    // counts as success; other text is shown as the error.
    const QString error = co_await bind.sessionHandleScreenshot(sessionId, QStringLiteral("0:") + *path);
    guard.check();
    if (!error.isEmpty())
        msgBox(sessionId, kScreenshotType + QStringLiteral("-error"), kScreenshotTitle, error, QString(),
               *manager);
}

} // namespace

// The buttons depend on `type`: "relay-hint" gives Close, Connect via relay, Retry; "relay-hint2"
// gives Close, Retry, Connect via relay; another type gives just Close and Retry. The strings are
// copied into the builder, which can run again after this call has returned, while `services` is
// held by reference and must outlive the dialog.
void showRelayHint(std::weak_ptr<FFI> weak, OverlayDialogManager& manager, const QString& type,
                   const QString& title, const QString& text)
{
    const auto session = weak.lock();
    if (!session)
        return;
    DialogServices& services = manager.services();
    showSimple(
        manager,
        [=, &services](std::function<void()> close, std::function<void()>) {
            // Serves both the Close button and the dialog's cancel, so either way out ends the
            // connection before the dialog goes.
            const auto closing = [close, &services] {
                closeConnection(services);
                close();
            };
            // Outlined for "relay-hint", where Retry stands last as the filled button; filled for
            // "relay-hint2", where this one stands last.
            const Button relay{QStringLiteral("Connect via relay"), [weak] { reconnect(weak, true); },
                               type == QLatin1String("relay-hint"), kGreen};
            SimpleDialog dialog;
            dialog.content = msgboxContent(services, type, title, text);
            dialog.buttons = {{QStringLiteral("Close"), closing, true}};
            if (type == QLatin1String("relay-hint"))
                dialog.buttons.append(relay);
            dialog.buttons.append({QStringLiteral("Retry"), [weak] { reconnect(weak, false); }});
            if (type == QLatin1String("relay-hint2"))
                dialog.buttons.append(relay);
            dialog.onCancel = closing;
            return dialog;
        },
        tagOf(session->sessionId(), QLatin1Char('-') + type),
        QStringLiteral("Failed to show the relay hint:"));
}

// The tag joins the session id with a suffix that FFI owns, so code that knows both can address
// this notice. Changing either part here would break that match.
void showWaitingForImage(std::weak_ptr<FFI> weak, OverlayDialogManager& manager, const QString& type,
                         const QString& title, const QString& text)
{
    const auto session = weak.lock();
    if (!session)
        return;
    showCancelNotice(manager, type, title, text,
                     tagOf(session->sessionId(), QLatin1String(FFI::kWaitingForImageTagSuffix)),
                     QStringLiteral("Failed to show the waiting notice:"));
}

// The core pointer is taken while the session is locked, and the handlers use it only after
// testing that the session still lives. The manager is watched through a QPointer for the same
// reason.
void showScreenshotDialog(std::weak_ptr<FFI> weak, OverlayDialogManager& manager, SaveFilePicker picker)
{
    const auto session = weak.lock();
    if (!session)
        return;
    DialogServices& services = manager.services();
    const QPointer<OverlayDialogManager> guard(&manager);
    TavrixImpl* bind = &core(*session);
    const QUuid sessionId = session->sessionId();
    showSimple(
        manager,
        [=, &services](std::function<void()>, std::function<void()>) {
            const QString saveTitle = services.translate(QStringLiteral("Save as")) + QStringLiteral("...");
            // Sends nothing to the core itself; saveScreenshot does that once a path is chosen or
            // refused.
            const auto save = [=] {
                if (!guard)
                    return;
                guard->dismissAll();
                // The file dialog opens on a later turn, outside the button's click.
                QTimer::singleShot(0, guard.data(), [=] {
                    runDetached(saveScreenshot(weak, guard, picker, saveTitle),
                                QStringLiteral("Failed to save the screenshot:"));
                });
            };
            // Makes a handler for one action code. With the session gone the core call is skipped,
            // but the dialogs are dismissed all the same.
            const auto handled = [=](const QString& action) {
                return [=] {
                    if (!weak.expired())
                        runDetached(discardText(bind->sessionHandleScreenshot(sessionId, action)),
                                    QStringLiteral("Failed to handle the screenshot:"));
                    if (guard)
                        guard->dismissAll();
                };
            };
            SimpleDialog dialog;
            dialog.content = msgboxContent(services, kScreenshotType, kScreenshotTitle,
                                           QStringLiteral("screenshot-action-tip"));
            dialog.buttons = {{saveTitle, save},
                              {QStringLiteral("Copy to clipboard"), handled(QStringLiteral("1"))},
                              {QStringLiteral("Cancel"), handled(QStringLiteral("2"))}};
            return dialog;
        },
        kScreenshotType + QLatin1Char('-') + kScreenshotTitle + QLatin1Char('-') + kScreenshotTitle,
        QStringLiteral("Failed to show the screenshot dialog:"));
}

// No printers still give 90 pixels, 5 give 150 and 20 give 240; longer lists have to scroll.
int printerListHeight(int printers)
{
    return kPrinterRowHeight * std::clamp(printers, 3, 8);
}

void showPrinterRequestDialog(std::weak_ptr<FFI> weak, OverlayDialogManager& manager,
                              FrameCoreCalls& frameCore, int id, const QString& path)
{
    const auto session = weak.lock();
    if (!session)
        return;
    const PrinterOptions options = PrinterOptions::load(frameCore);
    // Shared by the builder and its handlers. An empty `action` means the default printer,
    // "selected" the one named in `printer`. `redraw` takes the state setter of the latest build.
    struct State {
        QString action;
        QString printer;
        bool save = false;
        bool dontShow = false;
        std::function<void()> redraw;
    };
    auto state = std::make_shared<State>();
    // No radio button stands for "dismiss", so it becomes the empty action and the default printer
    // starts out chosen.
    state->action = options.action == QLatin1String("dismiss") ? QString() : options.action;
    state->printer = options.printerName;
    state->save = frameCore.getLocalOption(QStringLiteral("allow-printer-dialog-save")) == QLatin1String("Y");
    DialogServices& services = manager.services();
    TavrixImpl* bind = &core(*session);
    const QUuid sessionId = session->sessionId();
    FrameCoreCalls* coreCalls = &frameCore;
    const QStringList names = options.printerNames;
    showSimple(
        manager,
        [=, &services](std::function<void()> close, std::function<void()> setState) {
            state->redraw = setState;
            auto* content = new QWidget;
            auto* column = new QVBoxLayout(content);
            column->setContentsMargins(0, 0, 0, 0);
            column->addWidget(
                plainLabel(services.translate(QStringLiteral("print-incoming-job-confirm-tip"))));
            // Runs within the build, so it may capture by reference. The click handler outlives
            // the build and therefore copies the value and the state.
            const auto radio = [&](const QString& value, const QString& label) {
                auto* button = new QRadioButton(services.translate(label));
                button->setObjectName(QStringLiteral("action:") + value);
                button->setChecked(state->action == value);
                // setChecked does not emit clicked, so drawing the current choice cannot set off
                // another redraw.
                QObject::connect(button, &QRadioButton::clicked, button, [state, value] {
                    state->action = value;
                    state->redraw();
                });
                column->addWidget(button);
            };
            radio(QString(), QStringLiteral("use-the-default-printer-tip"));
            radio(QStringLiteral("selected"), QStringLiteral("use-the-selected-printer-tip"));
            auto* list = new QListWidget;
            list->setObjectName(QStringLiteral("printers"));
            list->setFixedSize(500, printerListHeight(int(names.size())));
            QFont font = list->font();
            font.setPointSizeF(14);
            list->setFont(font);
            const bool selected = state->action == QLatin1String("selected");
            for (const QString& name : names) {
                auto* item = new QListWidgetItem(name);
                item->setSizeHint(QSize(0, kPrinterRowHeight));
                // Qt's own selection is switched off below, so the background marks the chosen
                // row: opaque while the list is in use, about half transparent (128 of 255) while
                // the default printer is chosen.
                if (name == state->printer)
                    item->setBackground(QColor(33, 150, 243, selected ? 255 : 128));
                list->addItem(item);
            }
            list->setStyleSheet(QStringLiteral("QListWidget::item { padding-left: 10px; border: none; }"));
            list->setSelectionMode(QAbstractItemView::NoSelection);
            list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            // Clicks count only in the "selected" mode. The redraw is needed to move the coloured
            // background to the new row.
            QObject::connect(list, &QListWidget::itemClicked, list, [state](QListWidgetItem* item) {
                if (state->action != QLatin1String("selected"))
                    return;
                state->printer = item->text();
                state->redraw();
            });
            column->addWidget(list);
            // The tick is stored at once, not on OK, so it is remembered even if the job is then
            // cancelled.
            QCheckBox* save = checkBox(
                services.translate(QStringLiteral("save-settings-tip")), state->save,
                [state, coreCalls](bool value) {
                    state->save = value;
                    runDetached(coreCalls->setLocalOption(QStringLiteral("allow-printer-dialog-save"),
                                                          value ? QStringLiteral("Y") : QStringLiteral("N")),
                                QStringLiteral("Failed to store the printer setting:"));
                });
            save->setObjectName(QStringLiteral("saveSettings"));
            column->addWidget(save);
            QCheckBox* dontShow = checkBox(services.translate(QStringLiteral("dont-show-again-tip")),
                                           state->dontShow, [state](bool value) { state->dontShow = value; });
            dontShow->setObjectName(QStringLiteral("dontShowAgain"));
            column->addWidget(dontShow);

            const auto ok = [=] {
                // The default printer is sent as an empty name, whatever row was marked before.
                const QString name = state->action.isEmpty() ? QString() : state->printer;
                if (!weak.expired())
                    runDetached(bind->sessionPrinterResponse(sessionId, id, path, name),
                                QStringLiteral("Failed to answer the print job:"));
                // Either tick stores the choice for the next job. With "selected" and printer
                // "Office", the two options become "Office" and "selected"; with the default
                // printer both become empty.
                if (state->save || state->dontShow) {
                    runDetached(coreCalls->setLocalOption(QStringLiteral("printer-selected-name"), name),
                                QStringLiteral("Failed to store the printer choice:"));
                    runDetached(coreCalls->setLocalOption(QStringLiteral("printer-incomming-job-action"),
                                                          state->action),
                                QStringLiteral("Failed to store the printer choice:"));
                }
                if (state->dontShow)
                    runDetached(coreCalls->setLocalOption(QStringLiteral("allow-printer-auto-print"),
                                                          QStringLiteral("Y")),
                                QStringLiteral("Failed to store the printer choice:"));
                close();
            };
            // Sends no printer response. With "don't show again" ticked it stores "dismiss" as the
            // action, and leaves the stored printer name and the auto-print option alone.
            const auto cancel = [=] {
                if (state->dontShow)
                    runDetached(coreCalls->setLocalOption(QStringLiteral("printer-incomming-job-action"),
                                                          QStringLiteral("dismiss")),
                                QStringLiteral("Failed to store the printer choice:"));
                close();
            };
            return okCancelDialog(services, QStringLiteral("Incoming Print Job"), content, ok, cancel);
        },
        std::nullopt, QStringLiteral("Failed to show the print job:"));
}
