/*
 * Decides which entries a peer card's menu has, builds them and carries out what they do. Facts
 * are gathered from the core and the address book, a table turns them into an ordered list, and
 * the entries become widgets with tap handlers. The handlers call coroutines of an actions object,
 * which change the core or the book, or they open dialogs that get such a call as a callback. The
 * menu shows a snapshot taken before it opened. The services are held by pointer or reference, so
 * they must outlive menus, dialogs and running actions.
 */
#include "widgets/peer_card_menu.h"

#include "common/app_assets.h"
#include "common/dialog_services.h"
#include "common/formatter/id_formatter.h"
#include "common/lifetime_guard.h"
#include "common/svg_color.h"
#include "models/ab_model.h"
#include "models/peer_core_calls.h"
#include "models/peer_tab_model.h"
#include "utils/detached_task.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog.h"
#include "widgets/dialog_button.h"
#include "widgets/overlay_dialog_manager.h"
#include "widgets/popup_menu_window.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Gives a translation key, or the final text for the entries named in isFixedText(). The last four
// have no text here: dividers show none, and buildPeerCardMenu picks the other two labels by the
// peer's password and favourite state. Without a default, a compiler with switch warnings can
// report a new entry left out here.
QString toText(PeerMenuEntry entry)
{
    switch (entry) {
    case PeerMenuEntry::portal:
        return QString::fromUtf8("Ins Portal-Adressbuch übernehmen");
    case PeerMenuEntry::connect:
        return QStringLiteral("Connect");
    case PeerMenuEntry::transferFile:
        return QStringLiteral("Transfer file");
    case PeerMenuEntry::viewCamera:
        return QStringLiteral("View camera");
    case PeerMenuEntry::powerShell:
        return QStringLiteral("PowerShell");
    case PeerMenuEntry::cmd:
        return QStringLiteral("CMD");
    case PeerMenuEntry::powerShellAdmin:
        return QStringLiteral("PowerShell als Administrator");
    case PeerMenuEntry::cmdAdmin:
        return QStringLiteral("CMD als Administrator");
    case PeerMenuEntry::tcpTunneling:
        return QStringLiteral("TCP tunneling");
    case PeerMenuEntry::alwaysRelay:
        return QStringLiteral("Always connect via relay");
    case PeerMenuEntry::rdp:
        return QStringLiteral("RDP");
    case PeerMenuEntry::wol:
        return QStringLiteral("WOL");
    case PeerMenuEntry::createShortcut:
        return QStringLiteral("Create desktop shortcut");
    case PeerMenuEntry::rename:
        return QStringLiteral("Rename");
    case PeerMenuEntry::forgetPassword:
        return QStringLiteral("Forget Password");
    case PeerMenuEntry::editTag:
        return QStringLiteral("Edit Tag");
    case PeerMenuEntry::editNote:
        return QStringLiteral("Edit note");
    case PeerMenuEntry::addToAb:
        return QStringLiteral("Add to address book");
    case PeerMenuEntry::existIn:
        return QStringLiteral("Exist in");
    case PeerMenuEntry::remove:
        return QStringLiteral("Delete");
    case PeerMenuEntry::sharedPassword:
    case PeerMenuEntry::favourite:
    case PeerMenuEntry::divider1:
    case PeerMenuEntry::divider2:
        break;
    }
    return QString();
}

// These entries are shown as toText() gives them, whatever the interface language. A new entry
// with a ready-made text has to be added here, or that text would be looked up as a translation
// key.
bool isFixedText(PeerMenuEntry entry)
{
    return entry == PeerMenuEntry::portal || entry == PeerMenuEntry::powerShell ||
           entry == PeerMenuEntry::cmd || entry == PeerMenuEntry::powerShellAdmin ||
           entry == PeerMenuEntry::cmdAdmin;
}

} // namespace

// The order of the table is the order of the menu, and the result depends on the three arguments
// alone. Example: a group card of an Android peer while signed out gets connect, transferFile,
// viewCamera, powerShell, cmd, alwaysRelay and createShortcut. If the platform is Windows, the two
// admin shells, tcpTunneling and rdp join them.
QList<PeerMenuEntry> peerMenuEntries(PeerTabIndex card, const Peer& peer, const PeerMenuFacts& f)
{
    using E = PeerMenuEntry;
    using T = PeerTabIndex;
    // The names must match exactly. An empty or unknown platform is neither of the two: it gets no
    // admin shells and no RDP, but keeps TCP tunneling.
    const bool windows = peer.platform == QLatin1String("Windows");
    const bool notAndroid = peer.platform != QLatin1String("Android");
    const bool recent = card == T::recent, fav = card == T::fav, lan = card == T::lan, ab = card == T::ab,
               group = card == T::group;
    const bool always = true;
    // Entry, then whether the card kind has it under the facts of this moment.
    const std::pair<E, bool> table[] = {
        {E::portal, fav},
        {E::connect, always},
        {E::transferFile, always},
        {E::viewCamera, always},
        {E::powerShell, always},
        {E::cmd, always},
        {E::powerShellAdmin, windows},
        {E::cmdAdmin, windows},
        {E::tcpTunneling, notAndroid},
        {E::alwaysRelay, always},
        {E::rdp, windows},
        {E::wol, lan},
        {E::createShortcut, always},
        {E::divider1, recent || fav || (ab && f.bookWritable)},
        {E::rename, recent || fav || (ab && f.bookWritable)},
        {E::forgetPassword, ((recent || fav) && f.passwordSaved) ||
                                (ab && f.bookWritable && f.bookPersonal && !peer.hash.isEmpty())},
        {E::sharedPassword, ab && f.bookWritable && !f.bookPersonal},
        {E::editTag, ab && f.bookWritable && f.bookHasTags},
        {E::editNote, ab && f.bookWritable},
        {E::favourite, recent || fav || lan},
        {E::addToAb, ((recent || fav || lan || group) && f.signedIn) || (ab && f.anotherWritableBook)},
        {E::existIn, ab},
        {E::divider2, recent || fav || lan || (ab && f.bookWritable)},
        {E::remove, recent || fav || lan || (ab && f.bookWritable)},
    };
    // A divider has the same condition as the entry right after it: divider1 goes with rename,
    // divider2 with remove. Keep the pairs in step when a condition changes, or a menu could end
    // in a bare line.
    QList<E> entries;
    for (const auto& [entry, present] : table) {
        if (present)
            entries.append(entry);
    }
    return entries;
}

// Returns the text if it is a number from 0 to 65535 without leading zeros, else an empty string.
// The alternatives split the range by length and first digits: "65535" matches the last one, while
// "65536" and "080" match none. The pattern is static, so it is built once and not at each
// keystroke.
QString rdpPortFilter(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^([0-9]|[1-9]\\d|[1-9]\\d{2}|[1-9]\\d{3}|[1-5]\\d{4}|6[0-4]\\d{3}|65[0-4]\\d{2}|655["
                       "0-2]\\d|6553[0-5])$"));
    return pattern.match(text).hasMatch() ? text : QString();
}

QString PeerCardActions::tr(const QString& key) const
{
    return m_services.core.translate(key);
}

// Callers pass the key, not the translated text. Without a toast callback the message is dropped
// and the action goes on as usual.
void PeerCardActions::toast(const QString& key, bool error) const
{
    if (m_services.toast)
        m_services.toast(tr(key), error);
}

// Peer and flags come by value, because a reference parameter could dangle once the coroutine has
// suspended. The address-book tab adds two steps before the request, the alias and the shared
// password; from other tabs the request carries an empty password.
QCoro::Task<> PeerCardActions::connectInPeerTab(Peer peer, PeerTabIndex tab, Flags flags)
{
    QString password;
    bool isShared = false;
    if (tab == PeerTabIndex::ab) {
        if (!peer.alias.isEmpty()) {
            // The book's alias goes to the core only if the core has none, so one already set
            // there is not overwritten. The write has ended before the connection is requested.
            const QString stored =
                co_await m_services.core.mainGetPeerOption(peer.id, QStringLiteral("alias"));
            if (stored.isEmpty())
                co_await m_services.core.mainSetPeerAlias(peer.id, peer.alias);
        }
        // In a shared book the peer's own password goes before the book's default. With "a" on the
        // peer and "b" on the book, "a" is sent; with none on the peer, "b"; with neither, the
        // password stays empty and isShared false. A personal book adds none here.
        if (!m_services.abModel.current().isPersonal()) {
            if (!peer.password.isEmpty()) {
                password = peer.password;
                isShared = true;
            } else if (const QString shared = m_services.abModel.getdefaultSharedPassword();
                       !shared.isEmpty()) {
                password = shared;
                isShared = true;
            }
        }
    }
    // A named shell takes another route, as the request below has no place filled for the shell or
    // the admin flag. The return stands outside the inner test, so without newTerminal no ordinary
    // connection is opened instead. A terminal without a shell name goes on to the request.
    if (flags.isTerminal && !flags.terminalShell.isEmpty()) {
        if (m_services.newTerminal)
            m_services.newTerminal(peer.id, password, isShared, flags.terminalShell, flags.terminalAdmin);
        co_return;
    }
    ConnectRequest request;
    request.isFileTransfer = flags.isFileTransfer;
    request.isTerminal = flags.isTerminal;
    request.isViewCamera = flags.isViewCamera;
    request.isTcpTunneling = flags.isTcpTunneling;
    request.isRDP = flags.isRDP;
    request.password = password;
    request.isSharedPassword = isShared;
    if (m_services.connect)
        co_await m_services.connect(peer.id, request);
}

// Asks the core only for what the tab's entries use: the favourites for the three tabs with a
// favourite entry, the saved password for recent and favourites. Elsewhere these two facts keep
// their defaults and the calls are saved.
QCoro::Task<PeerMenuFacts> PeerCardActions::gatherFacts(Peer peer, PeerTabIndex tab)
{
    PeerMenuFacts facts;
    if (tab == PeerTabIndex::recent || tab == PeerTabIndex::lan || tab == PeerTabIndex::fav) {
        const QStringList favs = co_await m_services.core.mainGetFav();
        facts.isFavourite = favs.contains(peer.id);
    }
    if (tab == PeerTabIndex::recent || tab == PeerTabIndex::fav)
        facts.passwordSaved = co_await m_services.core.mainPeerHasPassword(peer.id);
    facts.signedIn = m_services.isSignedIn && m_services.isSignedIn();
    // This reference is taken after the last co_await. Held across a suspension, it could dangle
    // or go stale if the current book changed meanwhile.
    const AddressBook& book = m_services.abModel.current();
    facts.bookWritable = book.canWrite();
    facts.bookPersonal = book.isPersonal();
    facts.bookHasTags = !book.tags.isEmpty();
    // On the address-book tab the open book does not count as another one. With "A" and "B"
    // writable and "A" open, "B" remains and the peer can be added there; with "A" alone the list
    // is empty and the entry is left out.
    QStringList writable = m_services.abModel.addressBooksCanWrite();
    if (m_services.tabModel.currentTab() == int(PeerTabIndex::ab))
        writable.removeAll(book.name);
    facts.anotherWritableBook = !writable.isEmpty();
    co_return facts;
}

// Reads the list anew instead of trusting the menu's facts, so changes made since the menu opened
// are kept. An id already listed is neither added twice nor stored again, and still counts as
// success.
QCoro::Task<> PeerCardActions::addFavourite(QString id)
{
    QStringList favs = co_await m_services.core.mainGetFav();
    if (!favs.contains(id)) {
        favs.append(id);
        co_await m_services.core.mainStoreFav(favs);
    }
    toast(QStringLiteral("Successful"));
}

// removeOne() tells whether the id was there; only then is the list stored and, if asked, loaded
// again. The load is awaited, so the toast comes after it.
QCoro::Task<> PeerCardActions::removeFavourite(QString id, bool reload)
{
    QStringList favs = co_await m_services.core.mainGetFav();
    if (favs.removeOne(id)) {
        co_await m_services.core.mainStoreFav(favs);
        if (reload)
            co_await m_services.core.mainLoadFavPeers();
    }
    toast(QStringLiteral("Successful"));
}

// The core decides how "on" is written for this key, so the stored value is compared with
// bool2option(key, true) and not with a fixed text. Any other value reads as off. setAlwaysRelay()
// writes with the same function; change the two together.
QCoro::Task<bool> PeerCardActions::isAlwaysRelay(QString id)
{
    const QString key = QStringLiteral("force-always-relay");
    const QString value = co_await m_services.core.mainGetPeerOption(id, key);
    co_return value == m_services.core.bool2option(key, true);
}

QCoro::Task<> PeerCardActions::setAlwaysRelay(QString id, bool on)
{
    const QString key = QStringLiteral("force-always-relay");
    co_await m_services.core.mainSetPeerOption(id, key, m_services.core.bool2option(key, on));
    toast(QStringLiteral("Successful"));
}

// An exception derived from std::exception ends here as a toast, so whoever started the task sees
// a normal end.
QCoro::Task<> PeerCardActions::createShortcut(QString id)
{
    // The result decides the message: a failure is not reported as success.
    try {
        co_await m_services.core.mainCreateShortcut(id);
    } catch (const std::exception&) {
        toast(QStringLiteral("Failed"), true);
        co_return;
    }
    toast(QStringLiteral("Successful"));
}

// Not a coroutine: the call is started and left to run, with no toast either way. A failure
// surfaces only through runDetached, under this label.
void PeerCardActions::wol(const QString& id)
{
    runDetached(m_services.core.mainWol(id), QStringLiteral("mainWol failed:"));
}

// The address book keeps its own alias, so its tab reads that one, and a peer no longer in the
// book gives an empty name. rename() later compares the new name with this result.
QCoro::Task<QString> PeerCardActions::aliasForRename(QString id, PeerTabIndex tab)
{
    if (tab == PeerTabIndex::ab) {
        const Peer* peer = m_services.abModel.find(id);
        co_return peer ? peer->alias : QString();
    }
    co_return co_await m_services.core.mainGetPeerOption(id, QStringLiteral("alias"));
}

// Trims first, so " Office " against the old "Office" changes nothing. An empty name that replaces
// a filled one is passed on like any other.
QCoro::Task<> PeerCardActions::rename(Peer peer, PeerTabIndex tab, QString oldName, QString newName)
{
    newName = newName.trimmed();
    if (newName == oldName)
        co_return;
    // The book comes first: if changeAlias() throws, the core's alias stays as it was. This branch
    // ends without a toast or a reload.
    if (tab == PeerTabIndex::ab) {
        co_await m_services.abModel.changeAlias(newName, peer.id);
        co_await m_services.core.mainSetPeerAlias(peer.id, newName);
        co_return;
    }
    co_await m_services.core.mainSetPeerAlias(peer.id, newName);
    toast(QStringLiteral("Successful"));
    // Loads the list again so that it shows the new name. The LAN and group tabs get no reload
    // here.
    if (tab == PeerTabIndex::recent)
        co_await m_services.core.mainLoadRecentPeers();
    else if (tab == PeerTabIndex::fav)
        co_await m_services.core.mainLoadFavPeers();
}

// Clears the password in two places, the hash in the personal book and the one in the core; the
// second step runs whatever the first returned. The toast follows the book's answer: success if it
// changed, failure if it did not on the address-book tab, and silence on the others.
QCoro::Task<> PeerCardActions::forgetPassword(QString id, PeerTabIndex tab)
{
    const bool changed = m_services.abModel.changePersonalHashPassword(id, QString());
    co_await m_services.core.mainForgetPassword(id);
    if (changed)
        toast(QStringLiteral("Successful"));
    else if (tab == PeerTabIndex::ab)
        toast(QStringLiteral("Failed"), true);
}

// What goes depends on the tab: recent removes the peer from the core, favourites takes only the
// id off that list, LAN drops the discovered entry and the address book deletes it from the book.
// The removal is awaited but the reload is detached, so the toast does not wait for it and a
// failed reload does not stop it.
QCoro::Task<> PeerCardActions::remove(QString id, PeerTabIndex tab)
{
    switch (tab) {
    case PeerTabIndex::recent:
        co_await m_services.core.mainRemovePeer(id);
        runDetached(m_services.core.mainLoadRecentPeers(), QStringLiteral("mainLoadRecentPeers failed:"));
        break;
    case PeerTabIndex::fav: {
        QStringList favs = co_await m_services.core.mainGetFav();
        if (favs.removeOne(id)) {
            co_await m_services.core.mainStoreFav(favs);
            runDetached(m_services.core.mainLoadFavPeers(), QStringLiteral("mainLoadFavPeers failed:"));
        }
        break;
    }
    case PeerTabIndex::lan:
        co_await m_services.core.mainRemoveDiscovered(id);
        runDetached(m_services.core.mainLoadLanPeers(), QStringLiteral("mainLoadLanPeers failed:"));
        break;
    case PeerTabIndex::ab: {
        // A local of the coroutine, so the list lives until deletePeers() has finished, however
        // that takes it.
        const QStringList ids{id};
        co_await m_services.abModel.deletePeers(ids);
        co_return;
    }
    // peerMenuEntries() gives group cards no delete entry. Returning here skips the toast, so
    // nothing is reported as done.
    case PeerTabIndex::group:
        co_return;
    }
    toast(QStringLiteral("Successful"));
}

// The writes run one after another. If one throws, the later ones and the toast are skipped, while
// the earlier values stay stored. Only the port is trimmed, since blanks can be part of a name or
// password.
QCoro::Task<> PeerCardActions::saveRdp(QString id, QString port, QString username, QString password)
{
    co_await m_services.core.mainSetPeerOption(id, QStringLiteral("rdp_port"), port.trimmed());
    co_await m_services.core.mainSetPeerOption(id, QStringLiteral("rdp_username"), username);
    co_await m_services.core.mainSetPeerOption(id, QStringLiteral("rdp_password"), password);
    toast(QStringLiteral("Successful"));
}

// Uses the same name as the card's title, so the question matches what the user clicked: the alias
// "Office" gives Delete "Office"?
QString PeerCardActions::deleteTitle(const Peer& peer) const
{
    const QString name = peer.alias.isEmpty() ? formatID(peer.id) : peer.alias;
    return tr(QStringLiteral("Delete")) + QStringLiteral(" \"") + name + QStringLiteral("\"?");
}

namespace {

// The row is made without a parent, to be handed on as an entry's child. An invalid colour, which
// {} gives, leaves the label in its default colour. The label takes the stretch and so pushes the
// icon to the right edge; the RDP entry adds its edit button to this layout later.
QWidget* entryLabel(const QString& text, QColor colour, const QString& trailingIcon = {})
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("menuEntryLabel"));
    if (colour.isValid())
        label->setStyleSheet(QStringLiteral("color: %1").arg(colour.name(QColor::HexArgb)));
    layout->addWidget(label, 1);
    if (!trailingIcon.isEmpty()) {
        auto* icon = new QLabel;
        icon->setPixmap(renderSvg(assetPath(QStringLiteral("assets/icons/peers/%1.svg").arg(trailingIcon)),
                                  QSize(16, 16),
                                  svgColor(colour.isValid() ? std::optional(colour) : std::nullopt)));
        layout->addWidget(icon);
    }
    return row;
}

PopupMenuItem item(QWidget* child, std::function<void()> onTap)
{
    PopupMenuItem entry;
    entry.height = 20;
    entry.padding = QMargins(12, 0, 3, 0);
    entry.child = child;
    entry.onTap = std::move(onTap);
    return entry;
}

} // namespace

QCoro::Task<QList<PopupMenuEntry>> buildPeerCardMenu(PeerPageServices& services, Peer peer, PeerTabIndex tab,
                                                     QWidget* context)
{
    // The handlers run after this coroutine has ended, so they share the actions and copy the peer
    // and tab instead of referring to its locals. Both awaits below come before the first widget
    // is made, so a failure leaves no half-built menu.
    auto actions = std::make_shared<PeerCardActions>(services);
    const PeerMenuFacts facts = co_await actions->gatherFacts(peer, tab);
    const bool relay = co_await actions->isAlwaysRelay(peer.id);
    PeerPageServices* s = &services;
    const auto tr = [s](const QString& key) { return s->core.translate(key); };
    const auto detached = [](QCoro::Task<> task) {
        runDetached(std::move(task), QStringLiteral("peer card action:"));
    };
    const QPointer<QWidget> where(context);

    QList<PopupMenuEntry> entries;
    // Added outside the table, so it heads the menu on each tab. It copies the bare id, not the
    // formatted one a card shows as its title.
    entries.append(item(entryLabel(QStringLiteral("Remote-ID kopieren"), {}), [s, id = peer.id] {
        if (s->setClipboard)
            s->setClipboard(id);
    }));
    // Makes a tap handler for one way of connecting. The flags are captured by value, so each
    // entry keeps its own set; the entries below name just the flag they turn on, and {} turns on
    // none.
    const auto connectWith = [actions, peer, tab, detached](PeerCardActions::Flags flags) {
        return
            [actions, peer, tab, detached, flags] { detached(actions->connectInPeerTab(peer, tab, flags)); };
    };
    const QColor red(0xFFFF4D4F);
    for (const PeerMenuEntry entry : peerMenuEntries(tab, peer, facts)) {
        const QString label = isFixedText(entry) ? toText(entry) : tr(toText(entry));
        switch (entry) {
        case PeerMenuEntry::portal:
            entries.append(item(entryLabel(label, {}), [s, peer] {
                if (!s->makePortalPage || !s->openFullPage)
                    return;
                const QString device = peer.alias.isEmpty() ? peer.hostname : peer.alias;
                s->openFullPage(s->makePortalPage(false, device, peer.id));
            }));
            break;
        case PeerMenuEntry::connect:
            // With an alias the card's title no longer shows the id, so the entry adds it, as in
            // "Connect 123456789".
            entries.append(
                item(entryLabel(peer.alias.isEmpty() ? label : label + QLatin1Char(' ') + peer.id, {}),
                     connectWith({})));
            break;
        case PeerMenuEntry::transferFile:
            entries.append(item(entryLabel(label, {}), connectWith({.isFileTransfer = true})));
            break;
        case PeerMenuEntry::viewCamera:
            entries.append(item(entryLabel(label, {}), connectWith({.isViewCamera = true})));
            break;
        case PeerMenuEntry::powerShell:
        case PeerMenuEntry::cmd:
        case PeerMenuEntry::powerShellAdmin:
        case PeerMenuEntry::cmdAdmin: {
            // Four entries are two choices, the shell and the admin flag: cmdAdmin gives "cmd" and
            // true. The shell is never empty here, so connectInPeerTab() takes its newTerminal
            // route.
            PeerCardActions::Flags flags;
            flags.isTerminal = true;
            flags.terminalShell =
                entry == PeerMenuEntry::powerShell || entry == PeerMenuEntry::powerShellAdmin
                    ? QStringLiteral("powershell")
                    : QStringLiteral("cmd");
            flags.terminalAdmin = entry == PeerMenuEntry::powerShellAdmin || entry == PeerMenuEntry::cmdAdmin;
            entries.append(item(entryLabel(label, {}), connectWith(flags)));
            break;
        }
        case PeerMenuEntry::tcpTunneling:
            entries.append(item(entryLabel(label, {}), connectWith({.isTcpTunneling = true})));
            break;
        case PeerMenuEntry::alwaysRelay:
            // The box shows the state read before the menu was built, and the tap sets the
            // opposite of that state, so the result is what the user saw offered.
            entries.append(item(
                entryLabel(label, {},
                           relay ? QStringLiteral("checkbox_checked") : QStringLiteral("checkbox_blank")),
                [actions, id = peer.id, relay, detached] { detached(actions->setAlwaysRelay(id, !relay)); }));
            break;
        case PeerMenuEntry::rdp: {
            QWidget* row = entryLabel(label, {});
            auto* edit = new QToolButton;
            edit->setObjectName(QStringLiteral("rdpEdit"));
            edit->setAutoRaise(true);
            edit->setIcon(
                QIcon(renderSvg(assetPath(QStringLiteral("assets/icons/peers/edit.svg")), QSize(14, 14))));
            // The row has two targets: this button opens the settings, the rest connects. The
            // button's click is not the entry's onTap, so it closes the menu itself before the
            // dialog starts.
            QObject::connect(edit, &QToolButton::clicked, edit, [s, id = peer.id] {
                closePopupMenu();
                runDetached(rdpDialog(*s, id), QStringLiteral("rdpDialog failed:"));
            });
            row->layout()->addWidget(edit);
            entries.append(item(row, connectWith({.isRDP = true})));
            break;
        }
        case PeerMenuEntry::wol:
            entries.append(item(entryLabel(label, {}), [actions, id = peer.id] { actions->wol(id); }));
            break;
        case PeerMenuEntry::createShortcut:
            entries.append(item(entryLabel(label, {}), [actions, id = peer.id, detached] {
                detached(actions->createShortcut(id));
            }));
            break;
        case PeerMenuEntry::divider1:
        case PeerMenuEntry::divider2:
            entries.append(PopupMenuDivider{3});
            break;
        case PeerMenuEntry::rename:
            entries.append(item(entryLabel(label, {}), [s, actions, peer, tab, detached] {
                // The alias has to be awaited before the dialog opens, hence an inner coroutine.
                // It gets its values as parameters, which are copied into its frame; captures
                // would die with the lambda at the end of this statement, while the coroutine may
                // still be suspended.
                detached([](PeerPageServices* s, std::shared_ptr<PeerCardActions> actions, Peer peer,
                            PeerTabIndex tab) -> QCoro::Task<> {
                    const QString old = co_await actions->aliasForRename(peer.id, tab);
                    if (!s->dialogs)
                        co_return;
                    renameDialog(
                        *s->dialogs, [core = &s->core](const QString& k) { return core->translate(k); }, old,
                        [actions, peer, tab, old](QString name) -> QCoro::Task<> {
                            co_await actions->rename(peer, tab, old, name);
                        });
                }(s, actions, peer, tab));
            }));
            break;
        case PeerMenuEntry::forgetPassword:
            entries.append(item(entryLabel(label, {}), [actions, id = peer.id, tab, detached] {
                detached(actions->forgetPassword(id, tab));
            }));
            break;
        case PeerMenuEntry::sharedPassword:
            entries.append(item(entryLabel(tr(peer.password.isEmpty() ? QStringLiteral("Set shared password")
                                                                      : QStringLiteral("Change Password")),
                                           {}),
                                [s, peer] {
                                    if (s->dialogs)
                                        setSharedAbPasswordDialog(
                                            *s->dialogs, s->abModel, s->abModel.current().name, peer,
                                            [s](const QString& k) { return s->core.translate(k); });
                                }));
            break;
        case PeerMenuEntry::editTag:
            // The tags are read at the tap and not while the menu is built, so the dialog starts
            // from the present ones.
            entries.append(item(entryLabel(label, {}), [s, id = peer.id] {
                if (s->dialogs)
                    editAbTagDialog(
                        *s->dialogs, s->abModel, s->abModel.getPeerTags(id),
                        [s, id](QStringList tags) -> QCoro::Task<> {
                            const QStringList ids{id};
                            co_await s->abModel.changeTagForPeers(ids, tags);
                        },
                        [s](const QString& k) { return s->core.translate(k); });
            }));
            break;
        case PeerMenuEntry::editNote:
            entries.append(item(entryLabel(label, {}), [s, id = peer.id] {
                if (s->dialogs)
                    editAbPeerNoteDialog(*s->dialogs, s->abModel, id,
                                         [s](const QString& k) { return s->core.translate(k); });
            }));
            break;
        case PeerMenuEntry::favourite: {
            // On the favourites tab the peer is a favourite by being listed. Text, icon and action
            // follow this one flag, so they cannot disagree. Only that tab asks for a reload, as
            // its own list loses a row.
            const bool remove = tab == PeerTabIndex::fav || facts.isFavourite;
            const QString text =
                tr(remove ? QStringLiteral("Remove from Favorites") : QStringLiteral("Add to Favorites"));
            entries.append(
                item(entryLabel(text, {}, remove ? QStringLiteral("star") : QStringLiteral("star_outline")),
                     [actions, id = peer.id, remove, tab, detached] {
                         detached(remove ? actions->removeFavourite(id, tab == PeerTabIndex::fav)
                                         : actions->addFavourite(id));
                     }));
            break;
        }
        case PeerMenuEntry::addToAb:
            entries.append(item(entryLabel(label, {}), [s, peer] {
                if (s->addPeersToAbDialog)
                    s->addPeersToAbDialog({Peer::copy(peer)});
            }));
            break;
        case PeerMenuEntry::existIn: {
            // Looked up while the menu is built and captured as text, so the dialog shows the
            // books of that moment, such as "A, B".
            const QString books = services.abModel.idExistIn(peer.id).join(QStringLiteral(", "));
            entries.append(item(entryLabel(label, {}), [s, books] {
                if (s->dialogs)
                    infoDialog(
                        *s->dialogs, [s](const QString& k) { return s->core.translate(k); },
                        QStringLiteral("Exist in"), books);
            }));
            break;
        }
        case PeerMenuEntry::remove:
            // The tap itself deletes nothing; it hands the removal to the dialog as a callback,
            // with its own copy of the id and a share in the actions.
            entries.append(item(entryLabel(label, red, QStringLiteral("delete")), [s, actions, peer, tab] {
                if (s->dialogs)
                    deleteConfirmDialog(
                        *s->dialogs, [s](const QString& k) { return s->core.translate(k); },
                        [actions, id = peer.id, tab]() -> QCoro::Task<> {
                            co_await actions->remove(id, tab);
                        },
                        actions->deleteTitle(peer));
            }));
            break;
        }
    }
    (void)where;
    co_return entries;
}

// The widget may be destroyed while the build awaits the core, so the guard's check stands between
// that await and the next use of context. New code that touches the widget belongs below the
// check.
QCoro::Task<> showPeerCardMenu(PeerPageServices& services, Peer peer, PeerTabIndex tab, QPoint at,
                               QWidget* context)
{
    const QPointer<QWidget> where(context);
    LifetimeGuard guard(context);
    QList<PopupMenuEntry> entries = co_await buildPeerCardMenu(services, peer, tab, context);
    guard.check();
    const QWidget* frame = context->window();
    // The distances of the point from the left, top, right and bottom edges, so the point must be
    // in window coordinates: (300, 200) in a window of 1000 x 700 gives 300, 200, 700 and 500.
    const RelativeRect position{double(at.x()), double(at.y()), double(frame->width() - at.x()),
                                double(frame->height() - at.y())};
    QCoro::Task<> shown = showMenu(context, std::move(entries), position, 8.0);
    co_await std::move(shown);
}

// Loads the stored values first, since the builder is no coroutine and cannot await them. The
// builder copies the texts because this coroutine does not wait for the dialog to close; the core
// and the dialog services are captured by reference and must outlive it.
QCoro::Task<> rdpDialog(PeerPageServices& services, QString id)
{
    PeerCoreCalls& core = services.core;
    const QString port = co_await core.mainGetPeerOption(id, QStringLiteral("rdp_port"));
    const QString username = co_await core.mainGetPeerOption(id, QStringLiteral("rdp_username"));
    const QString password = co_await core.mainGetPeerOption(id, QStringLiteral("rdp_password"));
    const int maxLength = core.mainMaxEncryptLen();
    if (!services.dialogs)
        co_return;
    DialogServices& dialogServices = services.dialogs->services();
    auto actions = std::make_shared<PeerCardActions>(services);
    OverlayDialogManager::Builder<bool> builder =
        [&dialogServices, &core, actions, id, port, username, password,
         maxLength](std::function<void()>, OverlayDialogManager::Close<bool> close, QWidget*) -> QWidget* {
        auto* body = new QWidget;
        auto* grid = new QGridLayout(body);
        grid->setContentsMargins(0, 0, 0, 0);
        const auto label = [&core](const char* key) {
            return new QLabel(core.translate(QString::fromLatin1(key)) + ":");
        };
        auto* portField = new QLineEdit(port);
        portField->setObjectName(QStringLiteral("rdpPort"));
        portField->setPlaceholderText(QStringLiteral("3389"));
        // An edit breaking the pattern empties the field (a validator would refuse the edit instead).
        QObject::connect(portField, &QLineEdit::textEdited, portField, [portField](const QString& text) {
            // Typing a 6 after "6553" gives "65536" and clears the field. textEdited reports only
            // the user's edits, so the setText() here does not call this handler again.
            const QString kept = rdpPortFilter(text);
            if (kept != text)
                portField->setText(kept);
        });
        auto* userField = new QLineEdit(username);
        userField->setObjectName(QStringLiteral("rdpUsername"));
        auto* passwordField = new QLineEdit(password);
        passwordField->setObjectName(QStringLiteral("rdpPassword"));
        passwordField->setEchoMode(QLineEdit::Password);
        // A limit of 0 or less leaves the field's own default. setMaxLength() also cuts text
        // already present, so a longer stored password is shortened as the dialog opens.
        if (maxLength > 0)
            passwordField->setMaxLength(maxLength);
        const QIcon hidden(
            renderSvg(assetPath(QStringLiteral("assets/icons/peers/eye_off.svg")), QSize(16, 16)));
        const QIcon shown(renderSvg(assetPath(QStringLiteral("assets/icons/peers/eye.svg")), QSize(16, 16)));
        QAction* eye = passwordField->addAction(hidden, QLineEdit::TrailingPosition);
        eye->setObjectName(QStringLiteral("rdpEye"));
        QObject::connect(eye, &QAction::triggered, passwordField, [passwordField, eye, hidden, shown] {
            // The echo mode itself is the state, so no separate flag can get out of step. The icon
            // follows the new mode: eye_off while the text is hidden, eye while it is readable.
            const bool obscured = passwordField->echoMode() == QLineEdit::Password;
            passwordField->setEchoMode(obscured ? QLineEdit::Normal : QLineEdit::Password);
            eye->setIcon(obscured ? shown : hidden);
        });
        grid->addWidget(label("Port"), 0, 0);
        grid->addWidget(portField, 0, 1);
        grid->addWidget(label("Username"), 1, 0);
        grid->addWidget(userField, 1, 1);
        grid->addWidget(label("Password"), 2, 0);
        grid->addWidget(passwordField, 2, 1);
        const auto cancel = [close] { close(std::nullopt); };
        const auto ok = [actions, id, portField, userField, passwordField, close] {
            // The texts are read before close(), which may take the fields down with the dialog.
            // The save runs detached, so the dialog does not stay open for it, and a failure is
            // reported under the label below.
            const QString p = portField->text(), u = userField->text(), w = passwordField->text();
            close(true);
            runDetached(actions->saveRdp(id, p, u, w), QStringLiteral("saving the RDP settings failed:"));
        };
        DialogButtonOptions outline;
        outline.isOutline = true;
        CustomAlertDialog::Options options;
        auto* title = new QLabel(core.translate(QStringLiteral("RDP Settings")));
        title->setObjectName(QStringLiteral("dialogTitle"));
        options.title = title;
        options.content = body;
        options.actions = {dialogButton(dialogServices, QStringLiteral("Cancel"), cancel, outline),
                           dialogButton(dialogServices, QStringLiteral("OK"), ok)};
        options.contentMaxWidth = 500;
        options.onSubmit = ok;
        options.onCancel = cancel;
        // The dialog is not on screen yet; Qt remembers the request and gives the field the focus
        // once it is visible.
        portField->setFocus();
        return new CustomAlertDialog(std::move(options), dialogServices.isDarkTheme());
    };
    services.dialogs->showDetached(std::move(builder), {}, QStringLiteral("rdpDialog failed:"));
}

// Fills a view's two hooks with the functions above. The lambdas keep a pointer to the services,
// which must therefore outlive the view that uses these options.
void useCardActions(PeersView::Options& options, PeerPageServices& services)
{
    PeerPageServices* shared = &services;
    options.openMenu = [shared](const Peer& peer, PeerTabIndex tab, QPoint at, QWidget* context) {
        runDetached(showPeerCardMenu(*shared, peer, tab, at, context),
                    QStringLiteral("peer card menu failed:"));
    };
    options.connectPeer = [shared](const Peer& peer, PeerTabIndex tab) {
        auto actions = std::make_shared<PeerCardActions>(*shared);
        // The wrapper holds the actions as a parameter, so the object lives in the coroutine's
        // frame until the connection call ends; connectInPeerTab() uses it after each suspension,
        // and the handler's own pointer goes when it returns. The lambda captures nothing, so it
        // may go earlier.
        auto run = [](std::shared_ptr<PeerCardActions> a, Peer p, PeerTabIndex t) -> QCoro::Task<> {
            co_await a->connectInPeerTab(p, t);
        };
        runDetached(run(actions, peer, tab), QStringLiteral("connect failed:"));
    };
}
