/*
 * Lets the user write a note about a connection, when it ends or while it runs.
 * `showConnEndAuditDialogCloseCanceled` answers false after OK and true after Cancel or a
 * reconnect; its note goes through `sendNoteBounded` to `updateAuditNoteByGuid`, which makes the
 * HTTP request. `showAuditDialog` is the plain variant and sends through the core's session.
 * `desktopTryShowTabAuditDialogCloseCancelled` finds the session behind a tab and asks through its
 * UI services. Both dialogs edit the text in an `AuditNoteField`, which caps its length and
 * handles Enter and Escape itself.
 */
#include "widgets/audit_dialog.h"

#include "common/completer.h"
#include "common/dialog_services.h"
#include "common/lifetime_guard.h"
#include "common/object_registry.h"
#include "common/secret_masking.h"
#include "core/platform_ffi.h"
#include "generated_bridge/tavrix_impl.h"
#include "models/audit_note.h"
#include "models/desktop_tab_controller.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/session_ui_services.h"
#include "utils/deferred_runner.h"
#include "utils/detached_task.h"
#include "utils/http_service.h"
#include "utils/option_helpers.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_button.h"
#include "widgets/msg_box.h"
#include "widgets/overlay_dialog_manager.h"
#include "widgets/session_dialog_parts.h"

#include <QDebug>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

using namespace session_dialogs;

namespace {

const QString kOption = QStringLiteral("allow-ask-for-note");

bool isNoteKey(const QKeyEvent* event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape;
}

// At most `limit` code points; a surrogate pair is never split.
QString capped(const QString& text, int limit)
{
    int points = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // With a limit of 2, the text `a`, an emoji made of a surrogate pair, and `b` has four
        // code units: the pair counts as one point, the loop stops at index 3, and the first three
        // units are returned.
        if (points == limit)
            return text.left(i);
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        ++points;
    }
    return text;
}

// The request, waited for at most 6 seconds; a slower one runs on and only logs.
QCoro::Task<> sendNoteBounded(std::shared_ptr<FFI> session, QString note)
{
    const SessionEnvironment environment = session->environment();
    TavrixImpl& core = environment.platformFfi->ffiBind();
    const QString guid = core.sessionGetAuditGuid(session->sessionId());
    // What is needed from the session has been read by now, so it is released here and a wait of
    // up to 6 seconds does not keep it alive.
    session.reset();
    if (!environment.http)
        co_return;
    // Shared by the request and the timer: whichever completes it first ends the wait, and the
    // timer logs only if its own `complete` took effect.
    Completer<bool> finished;
    // The lambda captures nothing and takes all it needs as parameters. A coroutine keeps its
    // parameters in its frame, while captures stay in the lambda object, which may be gone when a
    // slow request resumes.
    const auto request = [](HttpService* http, TavrixImpl* bind, QString id, QString text,
                            Completer<bool> done) -> QCoro::Task<> {
        try {
            co_await updateAuditNoteByGuid(*http, *bind, id, text);
        } catch (...) {
            // Completed before the rethrow, or an exception would leave the dialog waiting until
            // the timeout; the error itself goes on to `runDetached`.
            done.complete(true);
            throw;
        }
        done.complete(true);
    };
    runDetached(request(environment.http, &core, guid, note, finished),
                QStringLiteral("Error updating audit note:"));
    const auto timeout = [finished]() mutable {
        if (finished.complete(false))
            qDebug().noquote() << "updateAuditNoteByGuid timeout after 6s";
    };
    if (environment.clock)
        environment.clock->schedule(kAuditNoteTimeout, timeout);
    else
        QTimer::singleShot(kAuditNoteTimeout, environment.lifetimeOwner, timeout);
    // Set up before the wait and checked after it, because the owner can be destroyed in between.
    LifetimeGuard guard(environment.lifetimeOwner);
    co_await finished.future();
    guard.check();
}

} // namespace

AuditNoteField::AuditNoteField(std::function<void()> onEscape, QWidget* parent)
    : QPlainTextEdit(parent), m_onEscape(std::move(onEscape))
{
    setObjectName(QStringLiteral("auditNote"));
    // Tab moves the focus to the next control of the dialog and does not enter a tab character.
    setTabChangesFocus(true);
    setMinimumHeight(fontMetrics().lineSpacing() * 5 + 12);
    connect(this, &QPlainTextEdit::textChanged, this, &AuditNoteField::enforceLimit);
}

void AuditNoteField::enforceLimit()
{
    // `setPlainText` below emits `textChanged` again; the flag ends that nested call at once.
    if (m_limiting)
        return;
    const QString text = toPlainText();
    const QString kept = capped(text, kAuditNoteMaxLength);
    if (kept.size() == text.size())
        return;
    m_limiting = true;
    // `setPlainText` moves the caret to the start, so its old place is restored, but no further
    // than the end of the kept text: position 12 in a text cut to 10 units becomes 10.
    const int caret = std::min<int>(textCursor().position(), int(kept.size()));
    setPlainText(kept);
    QTextCursor cursor = textCursor();
    cursor.setPosition(caret);
    setTextCursor(cursor);
    m_limiting = false;
}

void AuditNoteField::keyPressEvent(QKeyEvent* event)
{
    if (!isNoteKey(event))
        return QPlainTextEdit::keyPressEvent(event);
    // Accepted for Enter and Escape alike, so the key does not travel on to the surrounding
    // dialog, which has its own submit and cancel actions.
    event->accept();
    if (event->key() == Qt::Key_Escape) {
        if (m_onEscape)
            m_onEscape();
        return;
    }
    // Enter does not replace a selection: the cursor collapses to its start and the line break
    // goes in there. With `bc` selected in `abcd`, the result is `a`, a line break, then `bcd`.
    QTextCursor cursor = textCursor();
    const int start = cursor.selectionStart();
    cursor.clearSelection();
    cursor.setPosition(start);
    cursor.insertText(QStringLiteral("\n"));
    // `textCursor` returned a copy, so the caret on screen moves only when the copy is set back.
    setTextCursor(cursor);
}

void AuditNoteField::keyReleaseEvent(QKeyEvent* event)
{
    // The release is swallowed like the press, so the parent does not see half of a key stroke
    // that was handled here.
    if (isNoteKey(event)) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyReleaseEvent(event);
}

AuditNoteField* buildNoteTextField(const QString& text, std::function<void()> onEscape)
{
    auto* field = new AuditNoteField(std::move(onEscape));
    field->setPlaceholderText(QStringLiteral("input note here"));
    field->setPlainText(capped(text, kAuditNoteMaxLength));
    // Focus waits for the event loop, when the caller has had time to place the field in its
    // dialog. With the field as context, the call is dropped if the field is deleted first.
    QTimer::singleShot(0, field, [field] { field->setFocus(); });
    return field;
}

QCoro::Task<bool> showConnEndAuditDialogCloseCanceled(std::weak_ptr<FFI> weak, OverlayDialogManager& dialogs,
                                                      std::optional<QString> type, QString title,
                                                      QString text)
{
    // No `type` means the user is closing the connection and gets the fixed question; with a
    // `type`, the caller's own message is shown above the note.
    const bool closeAction = !type.has_value();
    auto session = weak.lock();
    // `session` is null here if the connection's object is already gone. The code below
    // dereferences it, so it depends on this check to refuse that case.
    if (!allowAskForNoteAtEndOfConnection(session, closeAction))
        co_return false;
    const QPointer<OverlayDialogManager> manager(&dialogs);
    PlatformFFI& platform = *session->environment().platformFfi;
    const OptionHelpers options(platform);
    // An open dialog must not keep the session alive; the buttons lock `weak` anew when pressed.
    session.reset();
    // Outlives the widgets: a redraw runs the builder again and makes new ones, which take the
    // typed note, the check box and the saving state from here.
    struct State {
        QString note;
        bool keepAsking = false;
        bool fixed = false;
        bool submitting = false;
        std::function<void()> redraw;
    };
    auto state = std::make_shared<State>();
    state->keepAsking = options.mainGetLocalBoolOptionSync(kOption);
    state->fixed = options.isOptionFixed(kOption);
    dialogs.dismissAll();
    DialogServices& services = dialogs.services();
    const QString shownType = closeAction ? QStringLiteral("info") : *type;
    const QString shownTitle = closeAction ? QStringLiteral("Close") : title;
    const QString shownText = closeAction ? QStringLiteral("Are you sure to close the connection?") : text;

    // Saves, then closes with `result` and runs `after`; a second press while saving does nothing.
    const auto saving = [state, weak, &platform](OverlayDialogManager::Close<bool> close, bool result,
                                                 std::function<void()> after) {
        if (state->submitting)
            return;
        state->submitting = true;
        // The rebuilt dialog shows the progress bar and gives OK and Cancel empty actions. The
        // reconnect buttons keep theirs and are stopped by the `submitting` check above.
        state->redraw();
        // Captures nothing, for the same reason as the request in `sendNoteBounded`: its data must
        // survive in the coroutine's frame.
        const auto save = [](std::shared_ptr<State> st, std::weak_ptr<FFI> session, PlatformFFI* core,
                             OverlayDialogManager::Close<bool> done, bool value,
                             std::function<void()> then) -> QCoro::Task<> {
            // An empty note is not sent, and neither is one whose session has gone meanwhile; the
            // check box choice is stored in both cases.
            if (!st->note.isEmpty()) {
                if (auto alive = session.lock()) {
                    auto sent = sendNoteBounded(std::move(alive), st->note);
                    co_await std::move(sent);
                }
            }
            // A fixed option has no check box in the dialog, so there is no choice to write back.
            if (!st->fixed) {
                auto stored = OptionHelpers(*core).mainSetLocalBoolOption(kOption, st->keepAsking);
                co_await std::move(stored);
            }
            // Reached even when the request failed or took too long, as `sendNoteBounded` does not
            // pass on its outcome. The dialog closes first, so a reconnect starts with it out of
            // the way.
            done(value);
            if (then)
                then();
        };
        runDetached(save(state, weak, &platform, close, result, std::move(after)),
                    QStringLiteral("Failed to save the audit note:"));
    };
    const auto reconnect = [weak](bool forceRelay) {
        if (const auto alive = weak.lock())
            alive->ffiModel().reconnect(alive->sessionId(), forceRelay);
    };

    OverlayDialogManager::Builder<bool> builder = [=, &services](std::function<void()> setState,
                                                                 OverlayDialogManager::Close<bool> close,
                                                                 QWidget*) -> QWidget* {
        state->redraw = setState;
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        QWidget* message = msgboxContent(services, shownType, shownTitle, shownText);
        // The column is narrower than a message box: its text wraps within it.
        if (auto* label = message->findChild<QLabel*>(QStringLiteral("dialogContent")))
            label->setMinimumWidth(0);
        column->addWidget(message);
        // Cancel answers true without going through `saving`, so the note and a changed check box
        // are dropped.
        const auto cancel = [close] { close(true); };
        AuditNoteField* field = buildNoteTextField(state->note, cancel);
        field->setFixedHeight(120);
        // Qt calls slots in the order they were connected, and the field connected `enforceLimit`
        // in its constructor, so the text read here is already capped.
        QObject::connect(field, &QPlainTextEdit::textChanged, field,
                         [state, field] { state->note = field->toPlainText(); });
        column->addWidget(field);
        if (!state->fixed) {
            QCheckBox* box = checkBox(services.translate(QStringLiteral("note-at-conn-end-tip")),
                                      state->keepAsking, [state](bool value) { state->keepAsking = value; });
            box->setObjectName(QStringLiteral("keepAsking"));
            column->addWidget(box);
        }
        if (state->submitting) {
            auto* progress = new QProgressBar;
            // An empty range makes the bar a busy indicator, since the request reports no
            // progress.
            progress->setRange(0, 0);
            column->addWidget(progress);
        }
        content->setFixedWidth(350);

        const auto ok = [saving, close] { saving(close, false, {}); };
        QList<Button> buttons{{QStringLiteral("OK"), state->submitting ? std::function<void()>() : ok}};
        // The type decides the buttons: `relay-hint` gives OK and Retry, `relay-hint2` adds the
        // relay choice, and closing a connection gives OK and Cancel. Both reconnect buttons save
        // first and answer true.
        if (shownType == QLatin1String("relay-hint") || shownType == QLatin1String("relay-hint2"))
            buttons.append({QStringLiteral("Retry"), [saving, close, reconnect] {
                                saving(close, true, [reconnect] { reconnect(false); });
                            }});
        if (shownType == QLatin1String("relay-hint2"))
            buttons.append({QStringLiteral("Connect via relay"), [saving, close, reconnect] {
                                saving(close, true, [reconnect] { reconnect(true); });
                            }});
        if (closeAction)
            buttons.append({QStringLiteral("Cancel"),
                            state->submitting ? std::function<void()>() : std::function<void()>(cancel),
                            true});
        CustomAlertDialog::Options frame;
        frame.content = content;
        frame.contentMaxWidth = 350;
        for (const Button& button : buttons) {
            QPushButton* made = nullptr;
            DialogButtonOptions look;
            look.isOutline = button.outline;
            made = dialogButton(services, button.label, button.action, look);
            frame.actions.append(made);
        }
        frame.onSubmit = ok;
        frame.onCancel = cancel;
        return new CustomAlertDialog(std::move(frame), services.isDarkTheme());
    };
    auto shown = dialogs.show<bool>(std::move(builder));
    const std::optional<bool> result = co_await std::move(shown);
    // A dialog that goes away without a result counts as false, the same answer as OK.
    co_return result.value_or(false);
}

QCoro::Task<bool> desktopTryShowTabAuditDialogCloseCancelled(QString peerId, DesktopTabController& tabs,
                                                             ObjectRegistry& registry)
{
    // A missing tab, session or dialog service is thrown to reach the handler below, which logs it
    // and answers false, so such a failure does not hold back the close.
    try {
        const auto& list = tabs.state().tabs;
        const auto tab =
            std::find_if(list.begin(), list.end(), [&](const TabInfo& info) { return info.key == peerId; });
        if (tab == list.end())
            throw std::runtime_error("no tab of " + peerId.toStdString());
        FFI* found = registry.tryFind<FFI>(peerId);
        if (!found)
            throw std::runtime_error("the tab of " + peerId.toStdString() + " has no session");
        SessionUiServices* ui = found->environment().ui;
        if (!ui)
            throw std::runtime_error("the session has no dialogs");
        auto asked = ui->showConnEndAuditDialogCloseCanceled(found->weak_from_this(), std::nullopt, {}, {});
        co_return co_await std::move(asked);
    } catch (const TaskCancelled&) {
        // Cancellation has to pass through: turned into false, it would look like an answer from
        // the user.
        throw;
    } catch (const std::exception& error) {
        qWarning().noquote() << "Failed to show audit dialog: " +
                                    maskSecrets(QString::fromUtf8(error.what()));
        co_return false;
    }
}

void showAuditDialog(std::weak_ptr<FFI> weak, OverlayDialogManager& manager)
{
    const auto session = weak.lock();
    if (!session)
        return;
    // The dialog's lambdas capture the id, the binding and `weak` but not `session`, so an open
    // dialog does not keep the session alive.
    const QUuid sessionId = session->sessionId();
    TavrixImpl* bind = &core(*session);
    // Starts from the last note and is shared with the field, so a rebuilt dialog shows what has
    // been typed so far.
    auto note = std::make_shared<QString>(bind->sessionGetLastAuditNote(sessionId));
    DialogServices& services = manager.services();
    showSimple(
        manager,
        [=, &services](std::function<void()> close, std::function<void()>) {
            AuditNoteField* field = buildNoteTextField(*note, close);
            field->setFixedSize(250, 120);
            QObject::connect(field, &QPlainTextEdit::textChanged, field,
                             [note, field] { *note = field->toPlainText(); });
            // Sends without waiting and closes at once, unlike the dialog at the end of a
            // connection. An empty note is sent too, but nothing is sent once the session is gone.
            const auto ok = [=] {
                if (!weak.expired())
                    runDetached(bind->sessionSendNote(sessionId, *note),
                                QStringLiteral("Failed to send the note:"));
                close();
            };
            return okCancelDialog(services, QStringLiteral("Note"), field, ok, close);
        },
        std::nullopt, QStringLiteral("Failed to show the note dialog:"));
}

// `http` and `core` are references used across suspensions, so both must outlive the request, even
// one that runs on past the 6 second limit.
QCoro::Task<> updateAuditNoteByGuid(HttpService& http, TavrixImpl& core, QString guid, QString note)
{
    qDebug().noquote() << "Updating audit note for GUID: " + guid + ", note: " + note;
    try {
        auto server = core.mainGetApiServer();
        const QString api = co_await std::move(server);
        // With no server configured this ends normally, so the waiting dialog goes on as after a
        // successful request.
        if (api.isEmpty()) {
            qDebug().noquote() << "API server is empty, cannot update audit note";
            co_return;
        }
        nlohmann::ordered_json body;
        body["guid"] = guid.toStdString();
        body["note"] = note.toStdString();
        HttpHeaders headers = http.getHttpHeaders();
        headers.emplace_back(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        auto put = http.put(api + QStringLiteral("/api/audit"), QString::fromStdString(body.dump()), headers);
        const HttpResponse response = co_await std::move(put);
        // Status 200 alone counts as success; another status is logged and the call still returns
        // normally, without a retry.
        if (response.statusCode == 200)
            qDebug().noquote() << "Successfully updated audit note for GUID: " + guid;
        else
            qDebug().noquote() << QStringLiteral("Failed to update audit note. Status: %1, Body: %2")
                                      .arg(response.statusCode)
                                      .arg(maskSecrets(response.body));
    } catch (const TaskCancelled&) {
        throw;
    } catch (const std::exception& error) {
        // Ordinary errors end here in the log; cancellation alone is rethrown above, so that the
        // awaiting coroutine ends too.
        qDebug().noquote() << "Error updating audit note: " + maskSecrets(QString::fromUtf8(error.what()));
    }
}
