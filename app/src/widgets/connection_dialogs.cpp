/*
 * Builds the dialogs a session shows while it logs in or waits on the peer, and sends the answers
 * to the core. Input lives in shared state that the dialog builder and its button handlers
 * capture. Handlers that need the session hold it weakly and lock or test it when pressed. The
 * login and 2FA submits send through the bundle picked by loginBundle, close, then put up the
 * loading notice of showLoggingIn. Cancelling either one also closes the connection. Apart from
 * showOnBlockDialog, which looks for related dialogs by tag, each entry point dismisses the open
 * dialogs before showing its own.
 */
#include "widgets/connection_dialogs.h"

#include "common/dialog_services.h"
#include "common/object_registry.h"
#include "common/text_editing_controller.h"
#include "generated_bridge/tavrix_impl.h"
#include "models/ffi.h"
#include "utils/detached_task.h"
#include "widgets/close_connection.h"
#include "widgets/dialog_2fa_field.h"
#include "widgets/dialog_text_field.h"
#include "widgets/elevation_dialogs.h"
#include "widgets/msg_box.h"
#include "widgets/overlay_dialog_manager.h"
#include "widgets/password_widget.h"
#include "widgets/session_dialog_parts.h"
#include "widgets/setting_widgets.h"

#include <QDebug>
#include <QPushButton>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

using namespace session_dialogs;

namespace {

// A null controller means that part of the login is not asked for: connectDialog builds fields,
// focuses and validates by testing these pointers. The OS user name and password are created
// together in loginState, so they are both set or both null.
struct LoginFields {
    std::unique_ptr<TextEditingController> password;
    std::unique_ptr<TextEditingController> osUsername;
    std::unique_ptr<TextEditingController> osPassword;
};

// Shared by the builder and its handlers. Because the controllers live here and not in the
// widgets, typed text outlasts a rebuild of the content.
struct LoginState {
    LoginFields fields;
    QString osAccountDescTip;
    bool canRememberAccount = true;
    // Holds an untranslated key, translated when the field is built. Empty means no error is
    // shown.
    QString usernameError;
    bool rememberPassword = false;
    bool rememberAccount = false;
    std::function<void()> redraw;
    QPointer<DialogTextField> usernameField; // the one shown now
};

// The session's global bundle, which logs in with the session id; the session's own without one.
std::shared_ptr<FFI> loginBundle(const std::shared_ptr<FFI>& session, FFI** global)
{
    *global = session.get();
    // The fallback set above stays in place when the environment has no registry or the registry
    // holds no FFI. The returned pointer keeps the session's own bundle alive while the caller
    // uses *global, which is a plain pointer.
    if (ObjectRegistry* registry = session->environment().registry) {
        if (FFI* found = registry->tryFind<FFI>())
            *global = found;
    }
    return session;
}

void showLoggingIn(OverlayDialogManager& manager)
{
    DialogServices& services = manager.services();
    // Cancelling the loading notice closes the connection, so the user can still leave once the
    // login dialog is gone.
    manager.showLoading(services.translate(QStringLiteral("Logging in...")),
                        [&services] { closeConnection(services); });
}

// Common body of the three login dialogs; which parts appear depends on the controllers present in
// state. It works in two stages: ask the core for the stored remember flag, then build the dialog.
// The session and the manager may both go away during the wait, hence the weak handle and the
// QPointer.
QCoro::Task<> connectDialog(std::weak_ptr<FFI> weak, QPointer<OverlayDialogManager> manager,
                            std::shared_ptr<LoginState> state)
{
    auto session = weak.lock();
    if (!session || !manager)
        co_return;
    const QUuid sessionId = session->sessionId();
    TavrixImpl& bind = core(*session);
    // The strong reference is dropped before the co_await, so a suspended dialog does not prolong
    // the session's life.
    session.reset();
    LoginFields& fields = state->fields;
    // The OS account counts only if it may be remembered and its fields exist. When this is false,
    // rememberAccount keeps its default false and the submit step stores no account.
    const bool askAccount = state->canRememberAccount && fields.osUsername;
    if (fields.password || askAccount) {
        auto remember = bind.sessionGetRemember(sessionId);
        const bool remembered = (co_await std::move(remember)).value_or(false);
        // One stored flag feeds both check boxes, each masked by whether its part is asked for.
        // With a stored true, a password-only dialog gets rememberPassword true and
        // rememberAccount false. A missing answer counts as false.
        state->rememberPassword = fields.password && remembered;
        state->rememberAccount = askAccount && remembered;
    }
    // Both are tested again because the wait above may have outlasted either of them.
    if (!manager || weak.expired())
        co_return;
    if (fields.osUsername) {
        // The lambda holds the state weakly: the state owns the controller, so a strong capture in
        // the controller's own connection would keep both alive in a cycle. The manager is the
        // context object, which ends the connection if it is destroyed first.
        QObject::connect(fields.osUsername.get(), &TextEditingController::changed, manager.data(),
                         [state = std::weak_ptr<LoginState>(state)] {
                             const auto alive = state.lock();
                             // The field keeps the focus: only its error line goes.
                             if (alive && !alive->usernameError.isEmpty()) {
                                 alive->usernameError.clear();
                                 // The QPointer goes null when the field is destroyed, for example
                                 // when the content is built anew, so a change arriving between
                                 // two fields touches no dead widget.
                                 if (alive->usernameField)
                                     alive->usernameField->setErrorText(std::nullopt);
                             }
                         });
    }
    // Must come before showSimple, or it would dismiss the new dialog too. Coming after the wait,
    // it leaves earlier dialogs in place until the flag has been read.
    manager->dismissAll();
    DialogServices& services = manager->services();
    showSimple(
        *manager,
        [state, weak, manager, sessionId, &services](std::function<void()> close,
                                                     std::function<void()> setState) {
            // Kept so that submit can ask for a rebuild when it rejects the user name.
            state->redraw = setState;
            LoginFields& fields = state->fields;
            auto* content = new QWidget;
            auto* column = new QVBoxLayout(content);
            column->setContentsMargins(0, 0, 0, 0);
            if (fields.osUsername && fields.osPassword) {
                if (!state->osAccountDescTip.isEmpty()) {
                    QLabel* tip = plainLabel(services.translate(state->osAccountDescTip));
                    tip->setObjectName(QStringLiteral("osAccountTip"));
                    // Limits the tip to about three lines plus 4 px of slack: with a line spacing
                    // of 17 px the maximum is 17 * 3 + 4 = 55 px.
                    tip->setMaximumHeight(tip->fontMetrics().lineSpacing() * 3 + 4);
                    column->addWidget(tip);
                }
                DialogTextField::Options user;
                user.title = services.translate(QStringLiteral("Username"));
                user.controller = fields.osUsername.get();
                // The error is read while building, so setting usernameError and then calling
                // redraw is enough to make it appear.
                if (!state->usernameError.isEmpty())
                    user.errorText = services.translate(state->usernameError);
                auto* userField = new DialogTextField(user);
                userField->setObjectName(QStringLiteral("osUsername"));
                state->usernameField = userField;
                column->addWidget(userField);
                PasswordWidget::Options osPass;
                osPass.controller = fields.osPassword.get();
                auto* osPassword = new PasswordWidget(services, osPass);
                osPassword->setObjectName(QStringLiteral("osPassword"));
                column->addWidget(osPassword);
                if (state->canRememberAccount)
                    column->addWidget(checkBox(services.translate(QStringLiteral("remember_account_tip")),
                                               state->rememberAccount,
                                               [state](bool value) { state->rememberAccount = value; }));
            }
            if (fields.osUsername && fields.password)
                column->addSpacing(12);
            if (fields.password) {
                column->addWidget(
                    plainLabel(services.translate(QStringLiteral("verify_tavrix_password_tip"))));
                PasswordWidget::Options pass;
                pass.controller = fields.password.get();
                // With both parts shown, the connection password leaves the initial focus alone,
                // since the OS account fields come first.
                pass.autoFocus = !fields.osUsername;
                auto* password = new PasswordWidget(services, pass);
                password->setObjectName(QStringLiteral("password"));
                column->addWidget(password);
                column->addWidget(checkBox(services.translate(QStringLiteral("Remember password")),
                                           state->rememberPassword,
                                           [state](bool value) { state->rememberPassword = value; }));
            }
            const auto cancel = [close, &services] {
                close();
                closeConnection(services);
            };
            // Validates, stores the account if wanted, sends the login, then swaps the dialog for
            // the loading notice. Each early return leaves the dialog open and sends nothing.
            const auto submit = [state, weak, manager, sessionId, close] {
                LoginFields& fields = state->fields;
                // A name of spaces only counts as empty, because the test runs on the trimmed
                // text. The error appears through redraw and goes again on the next change of the
                // field.
                if (fields.osUsername && fields.osUsername->text().trimmed().isEmpty()) {
                    state->usernameError = QStringLiteral("Empty Username");
                    if (state->redraw)
                        state->redraw();
                    return;
                }
                const QString osUsername =
                    fields.osUsername ? fields.osUsername->text().trimmed() : QString();
                const QString osPassword =
                    fields.osPassword ? fields.osPassword->text().trimmed() : QString();
                const QString password = fields.password ? fields.password->text().trimmed() : QString();
                // An empty connection password stops the submit without a message. The OS password
                // has no such test and may be sent empty.
                if (fields.password && password.isEmpty())
                    return;
                const auto session = weak.lock();
                if (!session)
                    return;
                TavrixImpl& bind = core(*session);
                // Written before the login goes out; the core keeps the order of one window's calls.
                if (state->rememberAccount) {
                    // rememberAccount can be true only when the OS fields exist and remembering is
                    // allowed, so these two writes do not store blanks from a password-only
                    // dialog.
                    runDetached(bind.sessionPeerOption(sessionId, QStringLiteral("os-username"), osUsername),
                                QStringLiteral("Failed to store the OS account:"));
                    runDetached(bind.sessionPeerOption(sessionId, QStringLiteral("os-password"), osPassword),
                                QStringLiteral("Failed to store the OS account:"));
                }
                FFI* global = nullptr;
                const auto holder = loginBundle(session, &global);
                // Parts that were not asked for go out as empty strings. The session id tells the
                // global bundle which session the login belongs to.
                runDetached(
                    global->login(osUsername, osPassword, sessionId, password, state->rememberPassword),
                    QStringLiteral("Failed to log in:"));
                // The dialog is closed before the loading notice goes up. The manager is tested
                // because the handler holds it only through a QPointer.
                close();
                if (manager)
                    showLoggingIn(*manager);
            };
            return okCancelDialog(services, QStringLiteral("Password Required"), content, submit, cancel);
        },
        std::nullopt, QStringLiteral("Failed to show the login dialog:"));
}

// Translates the two switches into controllers: (true, false) gives the password alone, (false,
// true) the OS account alone, and (true, true) both.
std::shared_ptr<LoginState> loginState(bool password, bool osAccount, QString tip, bool canRemember)
{
    auto state = std::make_shared<LoginState>();
    if (password)
        state->fields.password = std::make_unique<TextEditingController>();
    if (osAccount) {
        state->fields.osUsername = std::make_unique<TextEditingController>();
        state->fields.osPassword = std::make_unique<TextEditingController>();
    }
    state->osAccountDescTip = std::move(tip);
    state->canRememberAccount = canRemember;
    return state;
}

} // namespace

QCoro::Task<> enterPasswordDialog(std::weak_ptr<FFI> session, OverlayDialogManager& manager)
{
    // The final true has no effect here: without an OS user name controller connectDialog neither
    // offers nor stores an account.
    return connectDialog(std::move(session), &manager, loginState(true, false, {}, true));
}

QCoro::Task<> enterUserLoginDialog(std::weak_ptr<FFI> session, OverlayDialogManager& manager,
                                   QString osAccountDescTip, bool canRememberAccount)
{
    return connectDialog(std::move(session), &manager,
                         loginState(false, true, std::move(osAccountDescTip), canRememberAccount));
}

QCoro::Task<> enterUserLoginAndPasswordDialog(std::weak_ptr<FFI> session, OverlayDialogManager& manager,
                                              QString osAccountDescTip, bool canRememberAccount)
{
    return connectDialog(std::move(session), &manager,
                         loginState(true, true, std::move(osAccountDescTip), canRememberAccount));
}

// Asks for the two-factor code. OK stays disabled until the code field reports itself ready, and
// the check box for trusting the device appears only if the session has trusted devices enabled.
void enter2FaDialog(std::weak_ptr<FFI> weak, OverlayDialogManager& manager)
{
    const auto session = weak.lock();
    if (!session)
        return;
    const QUuid sessionId = session->sessionId();
    // The code field works on a pointer to the controller held here by value, so this state has to
    // live as long as the field; the builder and its handlers share ownership of it.
    struct State {
        TextEditingController code;
        bool ready = false;
        bool trust = false;
        bool offerTrust = false;
        // Set by onButtons, which runs after the field has been wired up. Until then it is null,
        // and a change of the code only records ready.
        QPointer<QPushButton> ok;
    };
    auto state = std::make_shared<State>();
    state->offerTrust = core(*session).sessionGetEnableTrustedDevices(sessionId);
    manager.dismissAll();
    DialogServices& services = manager.services();
    const QPointer<OverlayDialogManager> guard(&manager);
    showSimple(
        manager,
        [state, weak, guard, sessionId, &services](std::function<void()> close, std::function<void()>) {
            auto* content = new QWidget;
            auto* column = new QVBoxLayout(content);
            column->setContentsMargins(0, 0, 0, 0);
            Dialog2FaField::Options options;
            options.title = services.translate(QStringLiteral("Verification code"));
            auto* field = new Dialog2FaField(services, &state->code, {}, options);
            field->setObjectName(QStringLiteral("code"));
            // The field is the context object, so its destruction removes this connection along
            // with the strong reference to the state that the lambda holds.
            QObject::connect(&state->code, &TextEditingController::changed, field, [state, field] {
                state->ready = field->isReady();
                if (state->ok)
                    state->ok->setEnabled(state->ready);
            });
            column->addWidget(field);
            if (state->offerTrust)
                column->addWidget(checkBox(services.translate(QStringLiteral("Trust this device")),
                                           state->trust, [state](bool value) { state->trust = value; }));
            const auto cancel = [close, &services] {
                close();
                closeConnection(services);
            };
            const auto submit = [state, weak, guard, sessionId, close] {
                const auto session = weak.lock();
                if (!session)
                    return;
                FFI* global = nullptr;
                const auto holder = loginBundle(session, &global);
                runDetached(global->send2FA(sessionId, state->code.text().trimmed(), state->trust),
                            QStringLiteral("Failed to send the 2FA code:"));
                close();
                if (guard)
                    showLoggingIn(*guard);
            };
            SimpleDialog dialog =
                okCancelDialog(services, QStringLiteral("enter-2fa-title"), content, submit, cancel);
            // Takes the last button of the list as OK, so the list must not be empty and its order
            // matters. Applying ready here disables the button from the start, or restores its
            // state if the buttons are made again.
            dialog.onButtons = [state](const QList<QPushButton*>& buttons) {
                state->ok = buttons.back();
                state->ok->setEnabled(state->ready);
            };
            return dialog;
        },
        std::nullopt, QStringLiteral("Failed to show the 2FA dialog:"));
}

void wrongPasswordDialog(std::weak_ptr<FFI> weak, OverlayDialogManager& manager, const QString& type,
                         const QString& title, const QString& text)
{
    manager.dismissAll();
    DialogServices& services = manager.services();
    const QPointer<OverlayDialogManager> guard(&manager);
    // The default capture copies type, title and text, which are references to the caller's
    // strings; the builder may then run after this function has returned.
    showSimple(
        manager,
        [=, &services](std::function<void()> close, std::function<void()>) {
            const auto cancel = [close, &services] {
                close();
                closeConnection(services);
            };
            // Does not close this dialog itself: enterPasswordDialog dismisses whatever is open
            // just before it shows its own dialog. Enter and the Retry button share this handler.
            const auto retry = [weak, guard] {
                if (guard)
                    runDetached(enterPasswordDialog(weak, *guard),
                                QStringLiteral("Failed to show the login dialog:"));
            };
            SimpleDialog dialog;
            dialog.content = msgboxContent(services, type, title, text);
            dialog.buttons = {{QStringLiteral("Cancel"), cancel, true}, {QStringLiteral("Retry"), retry}};
            dialog.onSubmit = retry;
            dialog.onCancel = cancel;
            return dialog;
        },
        std::nullopt, QStringLiteral("Failed to show the wrong-password dialog:"));
}

void showWaitAcceptDialog(OverlayDialogManager& manager, const QString& type, const QString& title,
                          const QString& text)
{
    // No session is needed here, as the notice only has to replace the dialogs that are open.
    manager.dismissAll();
    showCancelNotice(manager, type, title, text, std::nullopt,
                     QStringLiteral("Failed to show the waiting dialog:"));
}

// Offers to wait or to request elevation while the peer is blocked. Unlike the other dialogs it
// dismisses nothing, and its tag identifies it by session and type.
void showOnBlockDialog(std::weak_ptr<FFI> weak, OverlayDialogManager& manager, const QString& type,
                       const QString& title, const QString& text)
{
    const auto session = weak.lock();
    if (!session)
        return;
    const QUuid sessionId = session->sessionId();
    // Gives way when the user is already waiting on, or answering, a related dialog of the same
    // session, so repeated messages do not cover it.
    if (manager.existing(tagOf(sessionId, QStringLiteral("-wait-uac"))) ||
        manager.existing(tagOf(sessionId, QStringLiteral("-request-elevation"))))
        return;
    DialogServices& services = manager.services();
    // A type containing "uac" puts the tip on the next line; other types get a blank line in
    // between. The match is case-sensitive.
    const QString message =
        services.translate(text) +
        (type.contains(QLatin1String("uac")) ? QStringLiteral("\n") : QStringLiteral("\n\n")) +
        services.translate(QStringLiteral("request_elevation_tip"));
    const QPointer<OverlayDialogManager> guard(&manager);
    showSimple(
        manager,
        [=, &services](std::function<void()> close, std::function<void()>) {
            // The close comes first, so the elevation dialog does not open on top of this one.
            const auto request = [close, weak, guard] {
                close();
                if (guard)
                    showRequestElevationDialog(weak, *guard);
            };
            SimpleDialog dialog;
            dialog.content = msgboxContent(services, type, title, message);
            dialog.buttons = {{QStringLiteral("Wait"), close, true},
                              {QStringLiteral("Request Elevation"), request}};
            dialog.onSubmit = request;
            dialog.onCancel = close;
            return dialog;
        },
        tagOf(sessionId, QLatin1Char('-') + type), QStringLiteral("Failed to show the on-block dialog:"));
}

// Lets the user pick one of the peer's Windows sessions from a JSON array of objects with string
// "sid" and "name". The input is checked in full before anything is dismissed, so a bad list
// leaves the open dialogs alone.
void showWindowsSessionsDialog(std::weak_ptr<FFI> weak, OverlayDialogManager& manager, const QString& title,
                               const QString& text, const QString& sessions)
{
    const auto session = weak.lock();
    if (!session)
        return;
    const QUuid sessionId = session->sessionId();
    QStringList ids;
    QStringList names;
    // Starts as an empty array, so a parse failure is logged and then ends at the empty-list
    // return below. Valid JSON that is not an array ends there too.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    try {
        list = nlohmann::ordered_json::parse(sessions.toStdString());
    } catch (const std::exception& error) {
        qWarning().noquote() << "Failed to decode the Windows sessions:" << error.what();
    }
    if (!list.is_array())
        list = nlohmann::ordered_json::array();
    for (const auto& item : list) {
        // One malformed entry rejects the whole list. [{"sid":"1","name":"A"}] gives ids ["1"] and
        // names ["A"], while a numeric sid such as 1 shows no dialog at all.
        if (!item.is_object() || !item.contains("sid") || !item.contains("name") ||
            !item["sid"].is_string() || !item["name"].is_string())
            return;
        ids.append(QString::fromStdString(item["sid"].get<std::string>()));
        names.append(QString::fromStdString(item["name"].get<std::string>()));
    }
    if (ids.isEmpty())
        return;
    // Preselects the first entry, so Connect has a valid id even if the box is never touched. The
    // string is shared because the box writes it and Connect reads it later.
    auto selected = std::make_shared<QString>(ids.front());
    manager.dismissAll();
    DialogServices& services = manager.services();
    // A plain pointer, so the dialog does not hold the session; connect tests weak before using
    // it.
    TavrixImpl* bind = &core(*session);
    showSimple(
        manager,
        [=, &services](std::function<void()> close, std::function<void()>) {
            auto* content = new QWidget;
            auto* column = new QVBoxLayout(content);
            column->setContentsMargins(0, 0, 0, 0);
            column->addWidget(msgboxContent(services, QString(), title, text));
            // ids and names are parallel lists: the box shows a name and reports the id at the
            // same index.
            auto* box =
                new ComboBox(ids, names, *selected, [selected](const QString& key) { *selected = key; });
            column->addWidget(box);
            // Closes the dialog even when the session is gone; only the sending is skipped then.
            const auto connect = [=] {
                if (!weak.expired())
                    runDetached(bind->sessionSendSelectedSessionId(sessionId, *selected),
                                QStringLiteral("Failed to send the chosen Windows session:"));
                close();
            };
            SimpleDialog dialog;
            dialog.content = content;
            dialog.buttons = {{QStringLiteral("Connect"), connect}};
            return dialog;
        },
        std::nullopt, QStringLiteral("Failed to show the Windows sessions:"));
}
