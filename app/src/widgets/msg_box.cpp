/*
 * Builds a session's message dialogs: the type's rules pick the buttons, and an insecure
 * connection gets its own dialog with Continue and Disconnect. msgBox clears the open dialogs,
 * derives a tag and hands the manager a builder that makes the widgets when it is run. Both
 * dialogs share msgboxContent, whose text part comes from createDialogContent. The button handlers
 * outlive the call, so they hold the manager through a QPointer and the services by reference,
 * which must therefore live longer than the dialogs.
 */
#include "widgets/msg_box.h"

#include "common/dialog_services.h"
#include "common/lifetime_guard.h"
#include "common/message_box_rules.h"
#include "utils/detached_task.h"
#include "widgets/close_connection.h"
#include "widgets/count_down_button.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_button.h"
#include "widgets/msgbox_icon.h"
#include "widgets/overlay_dialog_manager.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {

constexpr int kContentMaxWidth = 500;
constexpr int kWrappedTextWidth = 380;

QFont sized(QFont font, qreal points)
{
    font.setPointSizeF(points);
    return font;
}

// The manager pointer and the id are taken by value, so the suspended coroutine keeps its own
// copies. The refusal is awaited before the dialogs and the connection go, so that closing does
// not overtake it.
QCoro::Task<> disconnectInsecure(QPointer<OverlayDialogManager> manager, DialogServices& services,
                                 QUuid sessionId)
{
    LifetimeGuard guard(manager);
    co_await services.sessionSetCommon(sessionId, QStringLiteral("continue-insecure-connection"),
                                       QStringLiteral("N"));
    guard.check();
    manager->dismissAll();
    closeConnection(services);
}

void showInsecureConnection(OverlayDialogManager& dialogManager, const QUuid& sessionId, const QString& type,
                            const QString& title, const QString& text, const QString& tag)
{
    DialogServices& services = dialogManager.services();
    const QPointer<OverlayDialogManager> manager(&dialogManager);
    // Unlike the refusal, this does not wait for the answer to be delivered before it dismisses
    // the dialogs.
    const auto continueSession = [manager, &services, sessionId] {
        runDetached(services.sessionSetCommon(sessionId, QStringLiteral("continue-insecure-connection"),
                                              QStringLiteral("Y")),
                    QStringLiteral("Failed to continue the insecure connection:"));
        if (manager)
            manager->dismissAll();
    };
    const auto closeSession = [manager, &services, sessionId] {
        runDetached(disconnectInsecure(manager, services, sessionId),
                    QStringLiteral("Failed to close the insecure connection:"));
    };
    OverlayDialogManager::Builder<bool> builder =
        [&services, type, title, text, continueSession,
         closeSession](std::function<void()>, OverlayDialogManager::Close<bool>, QWidget*) {
            DialogButtonOptions outline;
            outline.isOutline = true;
            CustomAlertDialog::Options options;
            options.content = msgboxContent(services, type, title, text);
            options.contentMaxWidth = kContentMaxWidth;
            options.actions = {dialogButton(services, QStringLiteral("Continue"), continueSession, outline),
                               dialogButton(services, QStringLiteral("Disconnect"), closeSession)};
            // Submitting and cancelling both disconnect, which leaves the Continue button as the
            // one way in this dialog to keep the session.
            options.onSubmit = closeSession;
            options.onCancel = closeSession;
            return new CustomAlertDialog(std::move(options), services.isDarkTheme());
        };
    OverlayDialogManager::ShowOptions show;
    show.tag = tag;
    dialogManager.showDetached(std::move(builder), std::move(show), QStringLiteral("msgBox failed:"));
}

} // namespace

void msgBox(const QUuid& sessionId, const QString& type, const QString& title, const QString& text,
            const QString& link, OverlayDialogManager& dialogManager, MsgBoxOptions options)
{
    dialogManager.dismissAll();
    // Joins all five values, so two boxes that differ in just one of them get different tags. An
    // empty link leaves a trailing hyphen.
    const QString tag =
        QStringList{sessionId.toString(QUuid::WithoutBraces), type, title, text, link}.join('-');
    const MsgBoxRules rules = msgBoxRules(type);
    if (rules.insecureConnection) {
        showInsecureConnection(dialogManager, sessionId, type, title, text, tag);
        return;
    }

    DialogServices& services = dialogManager.services();
    const QPointer<OverlayDialogManager> manager(&dialogManager);
    const auto onSubmit = options.onSubmit;
    const bool closesConnection = rules.okClosesConnection;
    // The dialogs go first, so one that onSubmit opens is not dismissed with them. A given
    // onSubmit replaces the closing of the connection; without one, the connection is closed if
    // the type's rules ask for it and this is no port forward window.
    const auto submit = [manager, &services, onSubmit, closesConnection] {
        if (manager)
            manager->dismissAll();
        if (onSubmit)
            onSubmit();
        else if (closesConnection && !services.isPortForwardWindow())
            closeConnection(services);
    };
    // Serves both Cancel and Close: it dismisses the dialogs and leaves the connection alone.
    const auto cancel = [manager] {
        if (manager)
            manager->dismissAll();
    };

    // Copies the texts, rules and options, because the builder may run after msgBox has returned
    // and its reference arguments have gone.
    OverlayDialogManager::Builder<bool> builder =
        [=, &services](std::function<void()>, OverlayDialogManager::Close<bool>, QWidget*) {
            QList<QWidget*> buttons;
            // Each button is prepended, so the row reads in reverse of this code: JumpLink,
            // Reconnect, Close, Cancel, OK, less those left out.
            if (rules.ok) {
                if (options.submitTimeout)
                    buttons.prepend(new CountDownButton(services, QStringLiteral("OK"), submit,
                                                        *options.submitTimeout, true));
                else
                    buttons.prepend(dialogButton(services, QStringLiteral("OK"), submit));
            }
            DialogButtonOptions outline;
            outline.isOutline = true;
            if (rules.cancel)
                buttons.prepend(dialogButton(services, QStringLiteral("Cancel"), cancel, outline));
            if (rules.close)
                buttons.prepend(dialogButton(services, QStringLiteral("Close"), cancel));
            // The title is still the untranslated key here, so the comparison holds whatever the
            // language. A reconnect callback without a timeout gives no button.
            if (options.reconnect && title == QLatin1String("Connection Error") && options.reconnectTimeout) {
                auto* reconnectButton = new CountDownButton(services, QStringLiteral("Reconnect"), {},
                                                            *options.reconnectTimeout, false);
                // The action has to refer to its own button, so it is set after construction and
                // reaches the button through a QPointer.
                const QPointer<CountDownButton> button(reconnectButton);
                const auto reconnect = options.reconnect;
                reconnectButton->setAction([button, manager, reconnect, sessionId] {
                    if (button)
                        button->setAction({}); // pressed once: disabled
                    if (manager)
                        reconnect(*manager, sessionId, false);
                });
                buttons.prepend(reconnectButton);
            }
            if (!link.isEmpty()) {
                // The link is checked when pressed: the button appears for any non-empty link, but
                // one that isOpenableWebLink refuses opens nothing.
                const auto jump = [&services, link] {
                    if (isOpenableWebLink(link))
                        services.openUrl(QUrl(link));
                };
                buttons.prepend(dialogButton(services, QStringLiteral("JumpLink"), jump));
            }

            CustomAlertDialog::Options frame;
            frame.content = msgboxContent(services, type, title, text);
            frame.contentMaxWidth = kContentMaxWidth;
            frame.actions = buttons;
            // Submit and cancel handlers are set just where the matching button exists, so a box
            // without OK gets no submit handler.
            if (rules.ok)
                frame.onSubmit = submit;
            if (rules.cancel)
                frame.onCancel = cancel;
            return new CustomAlertDialog(std::move(frame), services.isDarkTheme());
        };
    OverlayDialogManager::ShowOptions show;
    show.tag = tag;
    dialogManager.showDetached(std::move(builder), std::move(show), QStringLiteral("msgBox failed:"));
}

// Takes the title and text untranslated. Translating them here leaves msgBox the raw words for its
// tag and its title test.
QWidget* msgboxContent(DialogServices& services, const QString& type, const QString& title,
                       const QString& text)
{
    auto* content = new QWidget;
    auto* outer = new QVBoxLayout(content);
    outer->setContentsMargins(0, 0, 0, 12);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Added even for a type without an icon, as the holder then measures 0 by 0 and shifts
    // nothing.
    row->addWidget(msgboxIcon(type), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* heading = new QLabel(services.translate(title));
    heading->setTextFormat(Qt::PlainText); // the core's title
    heading->setObjectName(QStringLiteral("msgboxTitle"));
    heading->setFont(sized(heading->font(), 21));
    heading->setTextInteractionFlags(Qt::TextSelectableByMouse);
    heading->setWordWrap(true);
    column->addWidget(heading);
    column->addSpacing(10);
    column->addWidget(createDialogContent(services, translateText(text, [&services](const QString& piece) {
                                              return services.translate(piece);
                                          })));
    row->addLayout(column, 1);
    outer->addLayout(row);
    return content;
}

// Measures the text for a sensible minimum width, then splits it into spans and picks a plain
// label or a rich text one, depending on whether a link was found.
QWidget* createDialogContent(DialogServices& services, const QString& text)
{
    auto* label = new QLabel;
    label->setObjectName(QStringLiteral("dialogContent"));
    label->setFont(sized(label->font(), 15));
    label->setWordWrap(true);
    // A wrapped label asks for little width; let the text use the dialog's width first.
    int natural = 0;
    // Measured line by line, because the width wanted is that of the longest line and not of the
    // whole text.
    for (const QString& line : text.split(QLatin1Char('\n')))
        natural = std::max(natural, QFontMetrics(label->font()).horizontalAdvance(line));
    // A longest line of 200 pixels gives a minimum of 204; one of 900 is held at 380 and can wrap.
    label->setMinimumWidth(std::min(natural + 4, kWrappedTextWidth));
    const QList<TextSpan> spans = splitLinks(text);
    const bool anyLink =
        std::any_of(spans.begin(), spans.end(), [](const TextSpan& span) { return span.link; });
    // Without links the label stays plain, so any markup in the text is shown as typed.
    if (!anyLink) {
        label->setTextFormat(Qt::PlainText);
        label->setText(text);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return label;
    }
    // Links are named by their index, so no address text is ever parsed back out of the markup.
    QStringList targets;
    QString html;
    for (const TextSpan& span : spans) {
        // Escaping has to come before the line break tags go in, or those tags would be escaped
        // too and appear as text.
        const QString escaped = span.text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        if (!span.link) {
            html += escaped;
            continue;
        }
        // The number is filled in first and the text last, so a percent sequence inside the text
        // is not taken for a placeholder. The size of targets is the index the append below gives:
        // 0 for the first link, 1 for the second.
        html += QStringLiteral("<a href=\"%1\" style=\"color:#2196F3; text-decoration:underline;\">%2</a>")
                    .arg(targets.size())
                    .arg(escaped);
        targets.append(linkTarget(span.text));
    }
    label->setTextFormat(Qt::RichText);
    label->setText(html);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    label->setOpenExternalLinks(false);
    label->setProperty("linkTargets", targets);
    // The label is the connection's context, so the handler goes with it. The href is an index
    // into the captured list: "1" opens the second target, while a value that is no number or lies
    // out of range is ignored.
    QObject::connect(label, &QLabel::linkActivated, label, [&services, targets](const QString& href) {
        bool ok = false;
        const int index = href.toInt(&ok);
        if (ok && index >= 0 && index < targets.size() && isOpenableWebLink(targets[index]))
            services.openUrl(QUrl(targets[index]));
    });
    return label;
}
