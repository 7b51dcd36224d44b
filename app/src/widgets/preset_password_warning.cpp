/*
 * Gives the caller a holder widget straight away and fills it in later. The holder starts with a
 * busy circle while a detached coroutine asks whether the password is preset; the answer then
 * swaps the circle for a warning, an error text or nothing. The holder can be destroyed during the
 * wait, so the coroutine has it only through a QPointer and a lifetime guard.
 */
#include "widgets/preset_password_warning.h"

#include "common/dialog_services.h"
#include "common/lifetime_guard.h"
#include "utils/detached_task.h"
#include "widgets/busy_circle.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {

QWidget* warningBox(DialogServices& services)
{
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("presetPasswordWarning"));
    box->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the yellow background off the labels inside the box.
    box->setStyleSheet(QStringLiteral("#presetPasswordWarning { background: #FFEB3B; }"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(8, 8, 8, 8);
    auto* title = new QLabel(services.translate(QStringLiteral("Security Alert")));
    QFont font = title->font();
    font.setPointSize(18);
    font.setBold(true);
    title->setFont(font);
    title->setStyleSheet(QStringLiteral("color: red;"));
    column->addWidget(title);
    column->addSpacing(8);
    auto* text = new QLabel(services.translate(QStringLiteral("preset_password_warning")));
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("color: red;"));
    column->addWidget(text);
    return box;
}

// Empties the holder's layout, then adds `content`; null leaves it empty. Old widgets are hidden
// first because deleteLater removes them only once the event loop runs, while the layout items
// belong to the caller after takeAt and are deleted here.
void replaceContent(QWidget* holder, QWidget* content)
{
    auto* layout = holder->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    if (content)
        layout->addWidget(content);
}

QCoro::Task<> askCore(QPointer<QWidget> holder, DialogServices& services)
{
    LifetimeGuard guard(holder);
    QWidget* content = nullptr;
    try {
        const bool preset = co_await services.isPresetPassword();
        // The holder may have gone while the call was suspended, so the guard comes before any
        // widget is made.
        guard.check();
        if (preset &&
            services.getBuildinOption(QStringLiteral("remove-preset-password-warning")) == QLatin1String("N"))
            content = warningBox(services);
    } catch (const TaskCancelled&) {
        // Caught ahead of the general handler so that a cancellation is passed on and not drawn as
        // an error.
        throw;
    } catch (const std::exception& error) {
        guard.check();
        auto* failure = new QLabel(QStringLiteral("Error: ") + QString::fromUtf8(error.what()));
        failure->setWordWrap(true); // a narrow pane keeps its width
        content = failure;
    }
    replaceContent(holder, content);
}

} // namespace

QWidget* buildPresetPasswordWarning(DialogServices& services)
{
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("presetPasswordHolder"));
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new BusyCircle(24));
    // Started last: the coroutine runs at once up to its first suspension, and it needs the layout
    // with the circle already in place.
    runDetached(askCore(holder, services), QStringLiteral("isPresetPassword failed:"));
    return holder;
}
