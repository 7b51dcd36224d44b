/*
 * Asks the user to confirm closing several tabs and remembers whether to ask again. The coroutine
 * shows a dialog through the window's overlay manager and waits for an optional bool: empty for a
 * cancel, otherwise the state of the check box. Only a filled result is written to the local
 * option and answered with true. The dialog's buttons and its submit and cancel keys share the
 * same two callbacks, so both ways of answering give the same result.
 */
#include "desktop/widgets/close_confirm_dialog.h"

#include "common/app_assets.h"
#include "common/dialog_services.h"
#include "common/frame_core_calls.h"
#include "common/lifetime_guard.h"
#include "common/material_colors.h"
#include "common/option_rules.h"
#include "common/svg_color.h"
#include "desktop/widgets/desktop_tab_services.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_button.h"
#include "widgets/overlay_dialog_manager.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {

QWidget* title(DialogServices& services)
{
    auto* title = new QWidget;
    auto* row = new QHBoxLayout(title);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* icon = new QLabel(title);
    // Rendered for the label's pixel ratio, so the 28 by 28 icon stays sharp on a scaled screen.
    icon->setPixmap(renderSvg(assetPath(QStringLiteral("assets/icons/warning.svg")), QSize(28, 28),
                              svgColor(material::color(material::kRed)), icon->devicePixelRatioF()));
    row->addWidget(icon);
    row->addSpacing(10);
    auto* text = new QLabel(services.translate(QStringLiteral("Warning")), title);
    text->setObjectName(QStringLiteral("dialogTitle"));
    text->setProperty("textStyle", QStringLiteral("titleLarge"));
    row->addWidget(text, 1);
    return title;
}

// The dialog's result is the check box when OK closed it.
OverlayDialogManager::Builder<bool> builder(DialogServices& services)
{
    return [&services](std::function<void()>, OverlayDialogManager::Close<bool> close, QWidget*) -> QWidget* {
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new QLabel(services.translate(QStringLiteral("Disconnect all devices?")), body));
        auto* confirm =
            new QCheckBox(services.translate(QStringLiteral("Confirm before closing multiple tabs")), body);
        confirm->setObjectName(QString::fromLatin1(close_confirm::kConfirmBoxName));
        // Starts checked whatever the stored option says, so an OK without touching the box stores
        // true.
        confirm->setChecked(true);
        column->addWidget(confirm);

        // The callbacks can be held longer than the box exists; a box that is gone then reads as
        // unchecked.
        const QPointer<QCheckBox> box(confirm);
        const auto cancel = [close] { close(std::nullopt); };
        const auto submit = [close, box] { close(box && box->isChecked()); };
        DialogButtonOptions outline;
        outline.isOutline = true;
        CustomAlertDialog::Options options;
        options.title = title(services);
        options.content = body;
        options.actions = {dialogButton(services, QStringLiteral("Cancel"), cancel, outline),
                           dialogButton(services, QStringLiteral("OK"), submit)};
        options.contentMaxWidth = close_confirm::kMaxWidth;
        options.onSubmit = submit;
        options.onCancel = cancel;
        return new CustomAlertDialog(std::move(options), services.isDarkTheme());
    };
}

} // namespace

QCoro::Task<bool> closeConfirmDialog(DesktopTabServices& services)
{
    OverlayDialogManager& manager = services.dialogManager;
    // The guard watches the manager across the wait, and its check stands between the resume and
    // the next use of services.
    LifetimeGuard guard(&manager);
    OverlayDialogManager::ShowOptions options;
    options.tag = QString::fromLatin1(close_confirm::kTag);
    auto shown = manager.show<bool>(builder(manager.services()), std::move(options));
    const std::optional<bool> confirm = co_await std::move(shown);
    guard.check();
    // This tests for a missing answer, not for false: OK with the box cleared gives a filled
    // optional holding false, which goes on to be stored and still returns true.
    if (!confirm)
        co_return false;
    const QString key = QString::fromLatin1(close_confirm::kConfirmOptionKey);
    // Awaited before true is returned, so a caller that then closes the tabs does so after the
    // option is stored.
    co_await services.core.setLocalOption(
        key, bool2option(key, *confirm, DefaultOptions{services.core.isCustomClient()}));
    co_return true;
}
