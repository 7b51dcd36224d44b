#include "models/ab_model.h"

#include "common/text_colors.h"

#include <QCryptographicHash>
#include <QDebug>

#include <algorithm>

namespace {

using Json = nlohmann::ordered_json;

QString text(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

QStringList tagsOf(const Peer& peer)
{
    QStringList tags;
    for (const auto& tag : peer.tags) {
        if (tag.is_string())
            tags.append(QString::fromStdString(tag.get<std::string>()));
    }
    return tags;
}

} // namespace

AbModel::AbModel(const Peers::Registrar& registrar, std::function<void(const QString&)> fire)
    : m_fire(std::move(fire))
{
    m_placeholder.placeholder = true;
    const Peers::Registrar none = [](const QString&, const QString&, GlobalEventHandler) { return true; };
    m_peersModel = std::make_unique<Peers>(QStringLiteral("address book peer"),
                                           QStringLiteral("load_address_book_peers"),
                                           registrar ? registrar : none, [this] { return current().peers; });
}

QString AbModel::tokenDigest(const QString& accessToken)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(accessToken.toUtf8(), QCryptographicHash::Sha256).toHex());
}

void AbModel::loadCache(const QString& cacheText, const QString& accessToken)
{
    if (accessToken.isEmpty())
        return;
    const Json cache = Json::parse(cacheText.toStdString());
    if (!cache.is_object() || text(cache, "access_token") != tokenDigest(accessToken))
        return;
    // The reset: books and the current name go; the core's copy stays while nothing writes it back.
    m_books.clear();
    m_currentName.clear();
    const auto entries = cache.find("ab_entries");
    if (entries == cache.end() || !entries->is_array())
        return;
    for (const Json& entry : *entries) {
        if (!entry.is_object())
            continue;
        auto book = std::make_shared<AddressBook>();
        book->name = text(entry, "name");
        if (book->name == QLatin1String(kLegacyName)) {
            book->legacy = true;
        } else {
            if (!entry.contains("name") || !entry.contains("guid"))
                continue;
            book->guid = text(entry, "guid");
            book->personal = book->name == QLatin1String(kPersonalName);
        }
        if (const auto tags = entry.find("tags"); tags != entry.end() && tags->is_array()) {
            for (const Json& tag : *tags)
                book->tags.append(tag.is_string() ? QString::fromStdString(tag.get<std::string>())
                                                  : QString::fromStdString(tag.dump()));
        }
        if (const auto peers = entry.find("peers"); peers != entry.end() && peers->is_array()) {
            for (const Json& peer : *peers)
                book->peers->push_back(Peer::fromJson(peer));
        }
        if (const auto colours = entry.find("tag_colors"); colours != entry.end() && colours->is_string()) {
            const Json decoded = Json::parse(colours->get<std::string>());
            if (decoded.is_object()) {
                for (const auto& [tag, colour] : decoded.items()) {
                    if (!colour.is_number_integer())
                        throw std::invalid_argument("tag colour is not an integer: " + tag);
                    book->tagColors.insert(QString::fromStdString(tag), colour.get<qint64>());
                }
            }
        }
        std::erase_if(m_books, [&](const auto& other) { return other->name == book->name; });
        m_books.push_back(std::move(book));
    }
    if (!m_books.empty())
        m_currentName = m_books.back()->name;
    if (!entries->empty())
        notifyPeerUpdate();
    refreshCurrent();
}

const AddressBook& AbModel::current() const
{
    for (const auto& book : m_books) {
        if (book->name == m_currentName)
            return *book;
    }
    return m_placeholder;
}

AddressBook* AbModel::currentBook()
{
    const AddressBook& book = current();
    return book.placeholder ? nullptr : const_cast<AddressBook*>(&book);
}

void AbModel::setCurrentName(const QString& name)
{
    if (name == m_currentName)
        return;
    m_currentName = name;
    refreshCurrent();
}

void AbModel::refreshCurrent()
{
    if (m_fire)
        m_fire(QStringLiteral("load_address_book_peers"));
}

void AbModel::notifyPeerUpdate()
{
    m_listeners.notify();
}

QStringList AbModel::addressBooksCanWrite() const
{
    QStringList names;
    for (const auto& book : m_books) {
        if (book->canWrite())
            names.append(book->name);
    }
    return names;
}

std::vector<Peer> AbModel::allPeers() const
{
    std::vector<Peer> peers;
    for (const auto& book : m_books) {
        for (const Peer& peer : *book->peers)
            peers.push_back(Peer::copy(peer));
    }
    return peers;
}

const Peer* AbModel::find(const QString& id) const
{
    for (const Peer& peer : *current().peers) {
        if (peer.id == id)
            return &peer;
    }
    return nullptr;
}

QStringList AbModel::getPeerTags(const QString& id) const
{
    const Peer* peer = find(id);
    return peer ? tagsOf(*peer) : QStringList();
}

QStringList AbModel::idExistIn(const QString& id) const
{
    QStringList names;
    for (const auto& book : m_books) {
        if (std::any_of(book->peers->begin(), book->peers->end(),
                        [&](const Peer& peer) { return peer.id == id; }))
            names.append(book->name);
    }
    return names;
}

QColor AbModel::getCurrentAbTagColor(const QString& tag) const
{
    if (tag == QLatin1String(kUntagged))
        return QColor::fromRgba(0xFF0071FF);
    const AddressBook& book = current();
    if (const auto it = book.tagColors.find(tag); it != book.tagColors.end())
        return QColor::fromRgba(static_cast<QRgb>(it.value()));
    return str2color(tag, 0xFF);
}

QString AbModel::getdefaultSharedPassword() const
{
    const AddressBook& book = current();
    if (book.placeholder || book.isPersonal() || book.defaultSharedPassword.isEmpty())
        return QString();
    return book.defaultSharedPassword;
}

QCoro::Task<bool> AbModel::changeAlias(QString alias, QString id)
{
    if (AddressBook* book = currentBook()) {
        for (Peer& peer : *book->peers) {
            if (peer.id == id)
                peer.alias = alias;
        }
        refreshCurrent();
    }
    co_return true;
}

bool AbModel::changePersonalHashPassword(const QString& id, const QString& hash)
{
    for (const char* name : {kPersonalName, kLegacyName}) {
        for (const auto& book : m_books) {
            if (book->name != QLatin1String(name))
                continue;
            bool found = false;
            for (Peer& peer : *book->peers) {
                if (peer.id == id) {
                    peer.hash = hash;
                    found = true;
                }
            }
            return found;
        }
    }
    return false;
}

QCoro::Task<bool> AbModel::changeTagForPeers(QStringList ids, QStringList tags)
{
    if (AddressBook* book = currentBook()) {
        Json list = Json::array();
        for (const QString& tag : tags)
            list.push_back(tag.toStdString());
        for (Peer& peer : *book->peers) {
            if (ids.contains(peer.id))
                peer.tags = list;
        }
        refreshCurrent();
    }
    co_return true;
}

QCoro::Task<bool> AbModel::deletePeers(QStringList ids)
{
    if (AddressBook* book = currentBook()) {
        std::erase_if(*book->peers, [&](const Peer& peer) { return ids.contains(peer.id); });
        refreshCurrent();
        notifyPeerUpdate();
    }
    co_return true;
}

bool AbModel::addPeersTo(const QString& bookName, const std::vector<Peer>& peers)
{
    for (const auto& book : m_books) {
        if (book->name != bookName || !book->canWrite())
            continue;
        for (const Peer& peer : peers) {
            if (std::none_of(book->peers->begin(), book->peers->end(),
                             [&](const Peer& held) { return held.id == peer.id; }))
                book->peers->push_back(Peer::copy(peer));
        }
        if (book->name == m_currentName)
            refreshCurrent();
        notifyPeerUpdate();
        return true;
    }
    return false;
}

bool AbModel::setSharedPassword(const QString& bookName, const QString& id, const QString& password)
{
    for (const auto& book : m_books) {
        if (book->name != bookName)
            continue;
        for (Peer& peer : *book->peers) {
            if (peer.id == id) {
                peer.password = password;
                return true;
            }
        }
    }
    return false;
}

bool AbModel::setNote(const QString& id, const QString& note)
{
    AddressBook* book = currentBook();
    if (!book)
        return false;
    for (Peer& peer : *book->peers) {
        if (peer.id == id) {
            peer.note = note;
            refreshCurrent();
            return true;
        }
    }
    return false;
}
