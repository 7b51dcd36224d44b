/*
 * Builds the request, wait and failure dialogs of an elevation attempt and links them together.
 * Submitting the request starts a detached call on the session, closes the dialog and opens the
 * wait; Retry in the failure dialog leads back to the request. The session is held weakly and
 * locked again when a request is submitted, and the callbacks that open a further dialog first
 * check that the manager still exists. Input that must survive a redraw lives in a shared state
 * outside the widgets.
 */
#include "widgets/elevation_dialogs.h"

#include "common/dialog_services.h"
#include "common/text_editing_controller.h"
#include "generated_bridge/tavrix_impl.h"
#include "models/ffi.h"
#include "utils/detached_task.h"
#include "widgets/dialog_text_field.h"
#include "widgets/msg_box.h"
#include "widgets/overlay_dialog_manager.h"
#include "widgets/password_widget.h"
#include "widgets/session_dialog_parts.h"

#include <QPointer>
#include <QRadioButton>
#include <QVBoxLayout>

using namespace session_dialogs;

void showRequestElevationDialog(std::weak_ptr<FFI> weak, OverlayDialogManager& manager)
{
    const auto session = weak.lock();
    if (!session)
        return;
    const QUuid sessionId = session->sessionId();
    // Shared by the builder and the callbacks. A redraw makes new widgets from these values, so
    // the chosen mode, typed text and pending errors carry over. The field pointers are guarded
    // because the widgets they name can be destroyed while the state lives on.
    struct State {
        QString mode; // "" or "logon"
        TextEditingController username;
        TextEditingController password;
        QString usernameError;
        QString passwordError;
        std::function<void()> redraw;
        QPointer<DialogTextField> usernameField;
        QPointer<DialogTextField> passwordField;
    };
    auto state = std::make_shared<State>();
    // An edited field's error goes; the check sets it again on the next OK.
    // The edited field keeps the focus: only its error line goes. The controllers belong to the
    // state, so their connections hold it weakly.
    const auto clearOn = [weakState = std::weak_ptr<State>(state)](TextEditingController& field,
                                                                   QString State::*error,
                                                                   QPointer<DialogTextField> State::*shown) {
        // With the field itself as context, the connection ends when its controller is destroyed.
        // The error key is emptied as well as the visible line; otherwise the next redraw would
        // bring the old error back.
        QObject::connect(&field, &TextEditingController::changed, &field, [weakState, error, shown] {
            const auto alive = weakState.lock();
            if (alive && !((*alive).*error).isEmpty()) {
                ((*alive).*error).clear();
                if ((*alive).*shown)
                    ((*alive).*shown)->setErrorText(std::nullopt);
            }
        });
    };
    clearOn(state->username, &State::usernameError, &State::usernameField);
    clearOn(state->password, &State::passwordError, &State::passwordField);
    // Dialogs already open in this manager go first, so the request does not stack on top of an
    // earlier wait or error.
    manager.dismissAll();
    DialogServices& services = manager.services();
    const QPointer<OverlayDialogManager> guard(&manager);
    showSimple(
        manager,
        [state, weak, guard, sessionId, &services](std::function<void()> close,
                                                   std::function<void()> setState) {
            state->redraw = setState;
            auto* content = new QWidget;
            auto* column = new QVBoxLayout(content);
            column->setContentsMargins(0, 0, 0, 0);
            const auto choice = [&](const QString& value, const QString& label) {
                auto* radio = new QRadioButton(services.translate(label));
                radio->setObjectName(QStringLiteral("mode:") + value);
                radio->setChecked(state->mode == value);
                // The clicked signal comes from user action and not from setChecked, so building
                // the buttons cannot start a redraw. Clicking the mode already chosen returns
                // early; a real change needs the redraw because the login fields are built only
                // for "logon".
                QObject::connect(radio, &QRadioButton::clicked, radio, [state, value] {
                    if (state->mode == value)
                        return;
                    state->mode = value;
                    if (state->redraw)
                        state->redraw();
                });
                column->addWidget(radio);
            };
            choice(QString(), QStringLiteral("Ask the remote user for authentication"));
            QLabel* small = plainLabel(
                services.translate(QStringLiteral("Choose this if the remote account is administrator")), 11);
            small->setContentsMargins(24, 0, 0, 0);
            column->addWidget(small);
            choice(QStringLiteral("logon"),
                   QStringLiteral("Transmit the username and password of administrator"));
            if (state->mode == QLatin1String("logon")) {
                QLabel* info = plainLabel(services.translate(QStringLiteral("still_click_uac_tip")));
                info->setObjectName(QStringLiteral("uacInfo"));
                info->setStyleSheet(QStringLiteral("QLabel { border: 1px solid #2196F3; padding: 6px; }"));
                column->addWidget(info);
                DialogTextField::Options user;
                user.title = services.translate(QStringLiteral("Username"));
                user.hintText = services.translate(QStringLiteral("elevation_username_tip"));
                user.controller = &state->username;
                if (!state->usernameError.isEmpty())
                    user.errorText = services.translate(state->usernameError);
                auto* userField = new DialogTextField(user);
                userField->setObjectName(QStringLiteral("elevationUsername"));
                // Stored anew on each build in "logon" mode, so that clearing an error on edit
                // reaches the field now on screen and not one from an earlier build.
                state->usernameField = userField;
                column->addWidget(userField);
                PasswordWidget::Options pass;
                pass.controller = &state->password;
                if (!state->passwordError.isEmpty())
                    pass.errorText = services.translate(state->passwordError);
                auto* password = new PasswordWidget(services, pass);
                password->setObjectName(QStringLiteral("elevationPassword"));
                // The inner text field is kept, not the password widget around it, since that is
                // what takes the error text.
                state->passwordField = password->field();
                column->addWidget(password);
            }
            // Runs on OK. A failed check stores an error key, redraws and returns with the dialog
            // still open and nothing sent. When the session is already gone it does nothing at
            // all.
            const auto submit = [state, weak, guard, sessionId, close] {
                const auto session = weak.lock();
                if (!session)
                    return;
                TavrixImpl& bind = core(*session);
                if (state->mode == QLatin1String("logon")) {
                    // The checks run in order and stop at the first failure: with both fields
                    // empty only "Empty Username" appears, and "Empty Password" follows on the
                    // next OK once a name is there.
                    if (state->username.text().isEmpty()) {
                        state->usernameError = QStringLiteral("Empty Username");
                        state->redraw();
                        return;
                    }
                    if (state->password.text().isEmpty()) {
                        state->passwordError = QStringLiteral("Empty Password");
                        state->redraw();
                        return;
                    }
                    // As typed: an administrator's name or password may begin or end with a blank.
                    runDetached(bind.sessionElevateWithLogon(sessionId, state->username.text(),
                                                             state->password.text()),
                                QStringLiteral("Failed to ask for elevation:"));
                } else {
                    // Reached with the empty mode, which is the initial one, so pressing OK
                    // without touching the choices asks the remote user.
                    runDetached(bind.sessionElevateDirect(sessionId),
                                QStringLiteral("Failed to ask for elevation:"));
                }
                // The call above is detached, so the dialog closes without waiting for its
                // outcome. The manager is checked after closing and before it is dereferenced for
                // the wait dialog.
                close();
                if (guard)
                    showWaitUacDialog(weak, *guard, QStringLiteral("wait-uac"));
            };
            return okCancelDialog(services, QStringLiteral("Request Elevation"), content, submit, close);
        },
        tagOf(sessionId, QStringLiteral("-request-elevation")),
        QStringLiteral("Failed to show the elevation dialog:"));
}

// The type only shapes the message content; the tag is fixed to "-wait-uac" whatever type is
// passed. OK merely closes the dialog and does not withdraw the request.
void showWaitUacDialog(std::weak_ptr<FFI> weak, OverlayDialogManager& manager, const QString& type)
{
    const auto session = weak.lock();
    if (!session)
        return;
    manager.dismissAll();
    DialogServices& services = manager.services();
    showSimple(
        manager,
        [type, &services](std::function<void()> close, std::function<void()>) {
            SimpleDialog dialog;
            dialog.content =
                msgboxContent(services, type, QStringLiteral("Wait"), QStringLiteral("wait_accept_uac_tip"));
            dialog.buttons = {{QStringLiteral("OK"), close}};
            return dialog;
        },
        tagOf(session->sessionId(), QStringLiteral("-wait-uac")),
        QStringLiteral("Failed to show the UAC wait:"));
}

// Unlike the other two dialogs, this one does not dismiss what is already open. Its tag is derived
// from the type: a type of "abc" gives the suffix "-abc", so different types get different tags.
void showElevationError(std::weak_ptr<FFI> weak, OverlayDialogManager& manager, const QString& type,
                        const QString& title, const QString& text)
{
    const auto session = weak.lock();
    if (!session)
        return;
    DialogServices& services = manager.services();
    const QPointer<OverlayDialogManager> guard(&manager);
    showSimple(
        manager,
        [=, &services](std::function<void()> close, std::function<void()>) {
            // Closes this dialog before opening the request, which locks the session again and
            // quietly does nothing if it has ended.
            const auto retry = [close, weak, guard] {
                close();
                if (guard)
                    showRequestElevationDialog(weak, *guard);
            };
            SimpleDialog dialog;
            dialog.content = msgboxContent(services, type, title, text);
            dialog.buttons = {{QStringLiteral("Cancel"), close, true}};
            // The comparison is made on the untranslated text, so it has to match this key exactly
            // for the Retry button to be left out.
            if (text != QLatin1String("No permission"))
                dialog.buttons.append({QStringLiteral("Retry"), retry});
            dialog.onSubmit = retry;
            dialog.onCancel = close;
            return dialog;
        },
        tagOf(session->sessionId(), QLatin1Char('-') + type),
        QStringLiteral("Failed to show the elevation error:"));
}
