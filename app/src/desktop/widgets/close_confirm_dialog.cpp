#include "desktop/widgets/close_confirm_dialog.h"

#include "common/app_assets.h"
#include "common/dialog_spacing.h"
#include "common/frame_core_calls.h"
#include "common/lifetime_guard.h"
#include "common/material_colors.h"
#include "common/option_rules.h"
#include "common/svg_color.h"
#include "desktop/widgets/desktop_tab_services.h"
#include "platform/window_frame.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

CloseConfirmDialog::CloseConfirmDialog(DesktopTabServices& services, QWidget* parent) : QDialog(parent)
{
    setMaximumWidth(kMaxWidth);
    setWindowTitle(services.translate(QStringLiteral("Warning")));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(dialog_spacing::dialogContentPadding(true));

    auto* title = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(renderSvg(assetPath(QStringLiteral("assets/icons/warning.svg")), QSize(28, 28),
                              svgColor(material::color(material::kRed)), devicePixelRatioF()));
    title->addWidget(icon);
    title->addSpacing(10);
    auto* titleText = new QLabel(services.translate(QStringLiteral("Warning")), this);
    titleText->setProperty("textStyle", QStringLiteral("titleLarge"));
    title->addWidget(titleText, 1);
    column->addLayout(title);

    column->addWidget(new QLabel(services.translate(QStringLiteral("Disconnect all devices?")), this));
    m_confirm =
        new QCheckBox(services.translate(QStringLiteral("Confirm before closing multiple tabs")), this);
    m_confirm->setChecked(true);
    column->addWidget(m_confirm);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(services.translate(QStringLiteral("Cancel")), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setProperty("buttonStyle", QStringLiteral("outlined"));
    cancel->setAutoDefault(false);
    auto* ok = new QPushButton(services.translate(QStringLiteral("OK")), this);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setProperty("buttonStyle", QStringLiteral("raised"));
    ok->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    column->addLayout(buttons);
    // Esc rejects, as Cancel does; Enter presses the default button, OK.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

QCoro::Task<int> showDialogModal(QDialog* dialog)
{
    LifetimeGuard guard(dialog);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    const auto result = co_await qCoro(dialog, &QDialog::finished);
    guard.check();
    co_return result;
}

QCoro::Task<bool> closeConfirmDialog(DesktopTabServices& services)
{
    // Owned by the window's frame, so it ends with the window while the question is open.
    QPointer<CloseConfirmDialog> dialog = new CloseConfirmDialog(services, services.frame);
    LifetimeGuard guard(dialog.data());
    const auto show = services.showDialog ? services.showDialog : showDialogModal;
    const int result = co_await show(dialog.data());
    guard.check();
    const bool confirm = dialog->confirmBox()->isChecked();
    dialog->deleteLater();
    if (result != QDialog::Accepted)
        co_return false;
    const QString key = QString::fromLatin1(CloseConfirmDialog::kConfirmOptionKey);
    co_await services.core.setLocalOption(
        key, bool2option(key, confirm, DefaultOptions{services.core.isCustomClient()}));
    co_return true;
}
