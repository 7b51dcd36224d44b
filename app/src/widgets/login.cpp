/*
 * Shows the login and logout dialogs through OverlayDialogManager, each from a builder that makes
 * its CustomAlertDialog. loginDialog is a coroutine that waits for the dialog's result while a
 * LoginPoll ticks beside it on the environment's clock. The poll is shared by the coroutine, the
 * builder and the pending tick, and its `open` flag tells a tick whether it still has work.
 * logOutConfirmDialog returns without waiting and starts the logout from its confirm callback.
 */
#include "widgets/login.h"

#include "common/dialog_services.h"
#include "models/user_model.h"
#include "utils/deferred_runner.h"
#include "utils/detached_task.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_button.h"
#include "widgets/overlay_dialog_manager.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

// Serves both as the dialog's maximum content width and as the cap on the box: min(850, 500) makes
// the box 500 wide.
constexpr int kContentLimit = 500;

// What the open dialog's token poll shares with it.
struct LoginPoll {
    // A copy, but its dialogs, user and clock are references, so those objects must outlive the
    // ticking.
    LoginDialogEnvironment environment;
    // Empty until the builder has run; tick tests it before closing.
    OverlayDialogManager::Close<bool> close;
    QString lastToken;
    QPointer<QObject> owner;
    DeferredRunner::Handle handle = 0;
    // Cleared on every way out of the dialog, so a tick that still fires returns at once.
    bool open = true;

    // Asks for one tick and keeps its handle for cancelling. The callback holds `self`, which
    // keeps the poll alive while the tick is pending.
    void schedule(const std::shared_ptr<LoginPoll>& self)
    {
        handle = environment.clock.schedule(LoginDialogEnvironment::kTokenPoll, [self] { self->tick(self); });
    }

    void tick(const std::shared_ptr<LoginPoll>& self)
    {
        // Returning without schedule ends the chain. The owner is tested before the environment's
        // references are used, since they may go with the window.
        if (!open || !owner)
            return;
        const QString token = environment.accessToken ? environment.accessToken() : QString();
        // Each new token starts one refresh: with "a" known, reading "b" refreshes, and later
        // ticks that read "b" again do not. The refresh is not awaited, so its sign-in may only be
        // seen by a later tick.
        if (!token.isEmpty() && token != lastToken) {
            lastToken = token;
            runDetached(environment.user.refreshCurrentUser(),
                        QStringLiteral("Failed to refreshCurrentUser:"));
        }
        // Independent of the token: a user who is already signed in closes the dialog with true on
        // the first tick. `open` is cleared first, so the poll is already over whatever close sets
        // off.
        if (environment.user.isLogin() && close) {
            open = false;
            close(true);
            return;
        }
        schedule(self);
    }
};

} // namespace

QCoro::Task<std::optional<bool>> loginDialog(LoginDialogEnvironment environment)
{
    OverlayDialogManager& dialogs = environment.dialogs;
    DialogServices& services = dialogs.services();
    auto poll = std::make_shared<LoginPoll>(LoginPoll{environment, {}, {}, environment.lifetimeOwner});
    // The token present at opening is taken as known, so it does not trigger a refresh by itself.
    poll->lastToken = environment.accessToken ? environment.accessToken() : QString();
    OverlayDialogManager::Builder<bool> builder = [&services, poll](std::function<void()>,
                                                                    OverlayDialogManager::Close<bool> close,
                                                                    QWidget*) -> QWidget* {
        // Gives the poll its way to close the dialog with true.
        poll->close = close;
        auto* box = new QWidget;
        box->setObjectName(QStringLiteral("loginPortalBox"));
        // An 850 by 620 box within the dialog's content limit of 500.
        box->setFixedSize(std::min(850, kContentLimit), 620);
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        const LoginDialogEnvironment& env = poll->environment;
        // Without a page maker, or when it returns null, the box stays empty and the dialog still
        // opens.
        if (env.makePortalPage) {
            // Copied so that the page's callback carries its own function and does not reach back
            // through `env`.
            auto connect = env.connect;
            if (QWidget* page = env.makePortalPage([connect](const QString& id) {
                    if (connect)
                        connect(id);
                }))
                column->addWidget(page);
        }
        const auto dismiss = [close] { close(false); };
        CustomAlertDialog::Options options;
        options.content = box;
        options.actions = {dialogButton(services, QString::fromUtf8("Schließen"), dismiss)};
        options.onCancel = dismiss;
        options.contentMaxWidth = kContentLimit;
        return new CustomAlertDialog(std::move(options), services.isDarkTheme());
    };
    // The first tick comes one interval after this, not at once.
    poll->schedule(poll);
    QCoro::Task<std::optional<bool>> shown = dialogs.show<bool>(std::move(builder));
    std::optional<bool> result;
    // Both exits must stop the poll: an exception from the dialog would otherwise leave it ticking
    // with nobody waiting for the result.
    try {
        result = co_await std::move(shown);
    } catch (...) {
        poll->open = false;
        environment.clock.cancel(poll->handle);
        throw;
    }
    poll->open = false;
    environment.clock.cancel(poll->handle);
    co_return result;
}

// The builder and the confirm action keep references to the services and the user, so both must
// outlive the dialog.
void logOutConfirmDialog(OverlayDialogManager& dialogs, UserModel& user)
{
    DialogServices& services = dialogs.services();
    OverlayDialogManager::Builder<bool> builder = [&services, &user](std::function<void()>,
                                                                     OverlayDialogManager::Close<bool> close,
                                                                     QWidget*) -> QWidget* {
        auto* text = new QLabel(services.translate(QStringLiteral("logout_tip")));
        text->setObjectName(QStringLiteral("logoutTip"));
        // Plain text shows any markup in the translation literally.
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        // Cancel and confirm both close with no value; the difference lies only in the logOut call
        // that confirm starts.
        const auto cancel = [close] { close(std::nullopt); };
        const auto confirm = [close, target = &user] {
            UserModel* model = target; // the dialog and this action may go with the close
            close(std::nullopt);
            runDetached(model->logOut(), QStringLiteral("logOut failed:"));
        };
        DialogButtonOptions outline;
        outline.isOutline = true;
        CustomAlertDialog::Options options;
        options.content = text;
        options.actions = {dialogButton(services, QStringLiteral("Cancel"), cancel, outline),
                           dialogButton(services, QStringLiteral("OK"), confirm)};
        // Submitting the dialog and pressing OK run the same callback.
        options.onSubmit = confirm;
        options.onCancel = cancel;
        return new CustomAlertDialog(std::move(options), services.isDarkTheme());
    };
    dialogs.showDetached(std::move(builder), {}, QStringLiteral("logOutConfirmDialog failed:"));
}
