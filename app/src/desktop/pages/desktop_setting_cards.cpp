/*
 * Builds three cards of the settings page, each a bare widget whose layout holds at most one inner
 * card made by setting::Card. A change of data does not edit labels in place: the account and
 * Wayland cards build a new inner card and let replaceCard() swap it for the old one, which also
 * copes with a click coming from the old card. The account card redraws from the user model's
 * observables; the about and Wayland cards first await answers from the core in detached
 * coroutines and check after each answer that they still exist.
 */
#include "desktop/pages/desktop_setting_cards.h"

#include "common/avatar_source.h"
#include "common/dialog_services.h"
#include "common/lifetime_guard.h"
#include "models/my_theme.h"
#include "models/settings_draft_native.h"
#include "models/user_model.h"
#include "utils/detached_task.h"
#include "widgets/avatar_widget.h"
#include "widgets/common_dialogs.h"
#include "widgets/dialog_button.h"
#include "widgets/msg_box.h"
#include "widgets/overlay_dialog_manager.h"

#include <QDate>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// replaceCard() relies on this: the host must have a layout before a card is added.
QVBoxLayout* column(QWidget* widget)
{
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

// Takes the place of the old card in `host`.
void replaceCard(QWidget* host, QPointer<QWidget>& card, QWidget* fresh)
{
    // Out of the tree at once; deleted later, as its own button may be calling.
    if (card) {
        card->hide();
        card->setParent(nullptr);
        card->deleteLater();
    }
    // A null `fresh` leaves the host empty, and the next call then has no old card to remove.
    card = fresh;
    if (fresh)
        host->layout()->addWidget(fresh);
}

QLabel* selectable(const QString& text, const char* name)
{
    auto* label = new QLabel(text);
    label->setObjectName(QString::fromLatin1(name));
    // Plain text, so names and core values containing markup characters appear as they are.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// One line, cut with an ellipsis when too long.
class ElidedLabel : public QLabel {
public:
    // The minimum width of 1 lets a layout make the label narrower than its text; with QLabel's
    // own minimum the text would never need cutting.
    ElidedLabel(const QString& text, const char* name) : m_full(text)
    {
        setObjectName(QString::fromLatin1(name));
        setTextFormat(Qt::PlainText);
        setMinimumWidth(1);
        setText(text);
    }
    QString fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        // Cuts m_full, not the shown text, so the label regains its words when it widens again.
        setText(fontMetrics().elidedText(m_full, Qt::ElideRight, width()));
    }

private:
    QString m_full;
};

} // namespace

// The subscriptions are members because their callbacks hold a bare `this` and must not outlast
// the card. A change to both name and avatar redraws twice, once for each observable.
AccountCard::AccountCard(const SettingsContext& context, Services services, QWidget* parent)
    : QWidget(parent), m_context(context), m_services(std::move(services))
{
    setObjectName(QStringLiteral("accountCard"));
    column(this);
    for (Observable<QString>* observed :
         {&m_services.user.userName(), &m_services.user.displayName(), &m_services.user.avatar()})
        m_subscriptions.push_back(observed->subscribe([this](const QString&) { rebuild(); }));
    rebuild();
}

// An empty user name means signed out, here and in rebuild(). With a label of X and an unchanged
// translation of "Logout" the result is "Logout (X)".
QString AccountCard::buttonLabel(const SettingsContext& context, const UserModel& user)
{
    if (user.userName().value().isEmpty())
        return QStringLiteral("Login");
    return context.services.translate(QStringLiteral("Logout")) + QStringLiteral(" (") +
           user.accountLabelWithHandle() + QStringLiteral(")");
}

void AccountCard::rebuild()
{
    UserModel& user = m_services.user;
    const bool signedIn = !user.userName().value().isEmpty();
    const auto login = m_services.login;
    const auto logout = m_services.logout;
    // One button serves both cases; label and action depend on the same test of the user name, so
    // they cannot disagree.
    QPushButton* action = setting::Button(m_context, buttonLabel(m_context, user), signedIn ? logout : login);
    action->setObjectName(QStringLiteral("accountAction"));
    QList<QWidget*> rows{action};
    if (signedIn) {
        auto* box = new QFrame;
        box->setObjectName(QStringLiteral("accountUserBox"));
        box->setStyleSheet(QStringLiteral("#accountUserBox { border: 1px solid rgba(128, 128, 128, 80);"
                                          " border-radius: 10px; }"));
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(12);
        const QString avatar = m_services.core.mainResolveAvatarUrl(user.avatar().value());
        // An avatar that parses to no kind leaves the picture out, and the names then start at the
        // left of the box.
        if (parseAvatar(avatar).kind != AvatarSource::Kind::none) {
            AvatarWidget::Options options;
            options.network = m_services.network;
            AvatarWidget* picture = buildAvatarWidget(avatar, kAvatarSize, std::move(options));
            picture->setObjectName(QStringLiteral("accountAvatar"));
            row->addWidget(picture);
        }
        auto* names = new QWidget(box);
        QVBoxLayout* lines = column(names);
        lines->setSpacing(2);
        // The display name is cut to the space left; the handle below is not, and can be selected.
        auto* shown = new ElidedLabel(user.displayNameOrUserName(), "accountDisplayName");
        QFont bold = shown->font();
        bold.setBold(true);
        shown->setFont(bold);
        lines->addWidget(shown);
        QLabel* handle = selectable(QStringLiteral("@") + user.userName().value(), "accountHandle");
        QFont small = handle->font();
        small.setPixelSize(12);
        handle->setFont(small);
        lines->addWidget(handle);
        row->addWidget(names, 1);
        rows << box;
    }
    replaceCard(this, m_card, setting::Card(m_context, QStringLiteral("Account"), rows));
}

AboutCard::AboutCard(const SettingsContext& context, SettingsCoreCalls& core, AboutLinks links,
                     QWidget* parent)
    : QWidget(parent), m_context(context), m_core(core), m_links(std::move(links))
{
    setObjectName(QStringLiteral("aboutCard"));
    column(this);
    runDetached(load(), QStringLiteral("Failed to read the version:"));
}

// Asks one after the other and presents only with all three answers, so if one call throws, the
// card stays empty and loaded() false.
QCoro::Task<> AboutCard::load()
{
    LifetimeGuard card(this);
    const QString version = co_await m_core.mainGetVersion();
    card.check();
    const QString buildDate = co_await m_core.mainGetBuildDate();
    card.check();
    const QString fingerprint = co_await m_core.mainGetFingerprint();
    card.check();
    present(version, buildDate, fingerprint);
}

void AboutCard::present(const QString& version, const QString& buildDate, const QString& fingerprint)
{
    DialogServices& services = m_context.services;
    const auto line = [&services](const char* label, const QString& value, const char* name) {
        return selectable(services.translate(QString::fromLatin1(label)) + QStringLiteral(": ") + value,
                          name);
    };
    QList<QWidget*> rows{line("Version", version, "aboutVersion"),
                         line("Build Date", buildDate, "aboutBuildDate"),
                         line("Fingerprint", fingerprint, "aboutFingerprint")};
    const auto link = [&services](const char* label, const QString& url, const char* name) {
        auto* button = new QPushButton(services.translate(QString::fromLatin1(label)));
        button->setObjectName(QString::fromLatin1(name));
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; text-decoration: underline;"
                                             " text-align: left; padding: 4px 0; }"));
        // The handler copies the address but refers to the services, which must outlive the
        // button. As the button is also the context object, the connection ends with it.
        QObject::connect(button, &QPushButton::clicked, button,
                         [&services, url] { services.openUrl(QUrl(url)); });
        return button;
    };
    rows << link("Privacy Statement", m_links.privacyUrl, "aboutPrivacy")
         << link("Website", m_links.websiteUrl, "aboutWebsite");
    auto* notice = new QFrame;
    notice->setObjectName(QStringLiteral("aboutNotice"));
    notice->setStyleSheet(
        QStringLiteral("#aboutNotice { background: rgba(0, 113, 255, 40); border-radius: 8px; }"));
    QVBoxLayout* lines = column(notice);
    lines->setContentsMargins(12, 8, 12, 8);
    // The ISO form starts with the year whatever the locale is, so its first four characters are
    // the year put in place of %1.
    const QString year = QDate::currentDate().toString(Qt::ISODate).left(4);
    lines->addWidget(selectable(m_links.ownerNotice.arg(year), "aboutOwner"));
    QLabel* slogan = selectable(services.translate(QStringLiteral("Slogan_tip")), "aboutSlogan");
    QFont bold = slogan->font();
    bold.setBold(true);
    slogan->setFont(bold);
    lines->addWidget(slogan);
    rows << notice;
    // present() runs once for a card, so there is no old one to remove and no need to remember the
    // new one.
    QPointer<QWidget> none;
    replaceCard(this, none, setting::Card(m_context, QStringLiteral("About Tavrix"), rows));
    m_loaded = true;
}

WaylandCard::WaylandCard(const SettingsContext& context, SettingsCoreCalls& core,
                         OverlayDialogManager& dialogs, QWidget* parent)
    : QWidget(parent), m_context(context), m_core(core), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("waylandCard"));
    column(this);
    runDetached(rebuild(), QStringLiteral("Failed to read the Wayland screen selection:"));
}

QCoro::Task<> WaylandCard::rebuild()
{
    LifetimeGuard card(this);
    const QString token = co_await m_core.mainHandleWaylandScreencastRestoreToken(QStringLiteral("get"));
    card.check();
    // No stored selection: an earlier card is taken away and the widget is left without content.
    if (token.isEmpty()) {
        replaceCard(this, m_card, nullptr);
        co_return;
    }
    // The alpha has to be in the style text, hence HexArgb: without a theme 0.75 gives BF (191 of
    // 255) and the colour becomes #bfb3261e.
    const QColor error = m_context.theme ? m_context.theme->theme().error : QColor(0xFFB3261E);
    QColor faded = error;
    faded.setAlphaF(0.75f);
    const QString style = QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                                         " border-radius: 4px; padding: 8px 16px; }")
                              .arg(faded.name(QColor::HexArgb));
    QPushButton* button = setting::Button(
        m_context, QStringLiteral("Clear Wayland screen selection"), [this] { confirmClear(); }, true, style,
        QStringLiteral("clear_Wayland_screen_selection_tip"));
    button->setObjectName(QStringLiteral("waylandClear"));
    replaceCard(this, m_card, setting::Card(m_context, QStringLiteral("Wayland"), {button}));
}

// The dialog is handed to the manager, so a button may be clicked after the card is gone; the
// QPointers make such a click do nothing. After OK, clear() closes the dialog once the core has
// answered.
void WaylandCard::confirmClear()
{
    DialogServices& services = m_context.services;
    const QPointer<OverlayDialogManager> dialogs(&m_dialogs);
    const QPointer<WaylandCard> self(this);
    auto* text = new QLabel(services.translate(QStringLiteral("confirm_clear_Wayland_screen_selection_tip")));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    DialogButtonOptions outline;
    outline.isOutline = true;
    msgBoxCommon(m_dialogs, QStringLiteral("Confirmation"), text,
                 {dialogButton(services, QStringLiteral("OK"),
                               [self] {
                                   if (self)
                                       runDetached(
                                           self->clear(),
                                           QStringLiteral("Failed to clear the Wayland screen selection:"));
                               }),
                  dialogButton(
                      services, QStringLiteral("Cancel"),
                      [dialogs] {
                          if (dialogs)
                              dialogs->dismissAll();
                      },
                      outline)});
}

QCoro::Task<> WaylandCard::clear()
{
    LifetimeGuard card(this);
    const QString answer = co_await m_core.mainHandleWaylandScreencastRestoreToken(QStringLiteral("clear"));
    card.check();
    // Closes the confirmation before a possible error box opens; the other way round dismissAll()
    // would take the error box away too.
    m_dialogs.dismissAll();
    // A non-empty answer is an error text: it is shown and the card stays as it was.
    if (!answer.isEmpty()) {
        MsgBoxOptions options;
        options.onSubmit = [] {};
        msgBox(QUuid(), QStringLiteral("custom-nocancel"), QStringLiteral("Error"), answer, QString(),
               m_dialogs, std::move(options));
        co_return;
    }
    // Reads the selection anew instead of assuming that it is gone; an empty token removes the
    // card.
    co_await rebuild();
}
