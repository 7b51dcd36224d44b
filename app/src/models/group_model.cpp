/*
 * Pulls device groups, users and peers from the server in that order, publishes them through
 * observables and keeps a copy in the core's cache. pull guards against overlap and drives
 * pullLists, which collects everything locally and publishes only after users and peers have both
 * arrived. After a pull, the status of the last reply decides between resetting the user and
 * saving the cache. loadCache can fill the same lists earlier, but gives way to a pull. Whoever
 * changes peers fires "load_group_peers" afterwards, so the peer list picks up the new value.
 */
#include "models/group_model.h"

#include "common/secret_masking.h"
#include "models/ab_model.h"
#include "models/account_core.h"
#include "models/keyed_list.h"
#include "models/user_model.h"
#include "utils/detached_task.h"

#include <QDebug>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

using Json = nlohmann::ordered_json;

Json textOrEmpty(const Json& object, const char* key)
{
    // A missing key and a null both become an empty string; a value of another type is passed on
    // unchanged.
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? Json("") : *it;
}

// A list of the panel: the API server read once per fetch, the token the one header.
// `lastStatus` takes the status of every reply.
PagedFetch accessibleFetch(const char* path, bool accessibleQuery, int& lastStatus)
{
    PagedFetch fetch;
    fetch.path = QString::fromLatin1(path);
    if (accessibleQuery)
        fetch.extraQuery = {{QStringLiteral("accessible"), QString()},
                            {QStringLiteral("status"), QStringLiteral("1")}};
    fetch.serverOncePerFetch = true;
    fetch.contentType = false;
    // Holds a reference to the caller's int, which must outlive the fetch; the callers here pass a
    // member of the model.
    fetch.onStatus = [&lastStatus](int status) { lastStatus = status; };
    return fetch;
}

} // namespace

std::optional<QString> _platform(const Json& os)
{
    if (os.is_null())
        return std::nullopt;
    const QString text =
        os.is_string() ? QString::fromStdString(os.get<std::string>()) : QString::fromStdString(os.dump());
    const qsizetype split = text.indexOf(QLatin1String(" / "));
    // "Windows / 10" gives "windows" and so "Windows". "Ubuntu Linux 22" has no separator, matches
    // none of the names as a whole and is caught by the search for "linux" below.
    const QString first = (split < 0 ? text : text.left(split)).toLower();
    if (first == QLatin1String("windows"))
        return QStringLiteral("Windows");
    if (first == QLatin1String("linux"))
        return QStringLiteral("Linux");
    if (first == QLatin1String("macos"))
        return QStringLiteral("Mac OS");
    if (first == QLatin1String("android"))
        return QStringLiteral("Android");
    if (text.contains(QLatin1String("linux"), Qt::CaseInsensitive))
        return QStringLiteral("Linux");
    return std::nullopt;
}

Peer toPeer(const PeerPayload& payload)
{
    const Json& info = payload.info;
    const auto os = info.find("os");
    const std::optional<QString> platform = _platform(os == info.end() ? Json() : *os);
    // Builds the JSON form first, so the peer goes through the same Peer::fromJson as a cached
    // one. An unknown platform is passed as null rather than as empty text.
    Json object{{"id", payload.id.toStdString()},
                {"loginName", payload.userName.toStdString()},
                {"username", textOrEmpty(info, "username")},
                {"platform", platform ? Json(platform->toStdString()) : Json()},
                {"hostname", textOrEmpty(info, "device_name")},
                {"device_group_name", payload.deviceGroupName.toStdString()},
                {"note", payload.note.toStdString()}};
    return Peer::fromJson(object);
}

GroupModel::GroupModel(const Peers::Registrar& registrar, AccountCore* core, UserModel* user)
    : m_core(core), m_user(user)
{
    // Used when no registrar is given: it accepts each registration and drops the handler, so the
    // peer list can still be built.
    const Peers::Registrar none = [](const QString&, const QString&, GlobalEventHandler) { return true; };
    m_peersModel = std::make_unique<Peers>(QStringLiteral("group peer"), QStringLiteral("load_group_peers"),
                                           registrar ? registrar : none, [this] { return peers.value(); });
}

QString GroupModel::signedInName() const
{
    return m_user ? m_user->userName().value() : QString();
}

QCoro::Task<> GroupModel::pull(bool force)
{
    // Nothing suspends between this check and setting groupLoading, so on the UI thread two pulls
    // cannot both get past it.
    if (!m_core || !m_user || m_core->isDisableGroupPanel() || !m_user->isLogin() || groupLoading.value() ||
        !m_user->networkError().value().isEmpty() || (!force && m_initialized))
        co_return;
    groupLoading.set(true);
    groupLoadError.set(QString());
    try {
        co_await pullLists();
        // The error was cleared above, so "disabled" can only come from this pull's users or peers
        // request. The lists are then emptied, whereas after other failures the old ones stay.
        if (groupLoadError.value().toLower().contains(QLatin1String("disabled"))) {
            users.set({});
            peers.set(std::make_shared<PeerList>());
            deviceGroups.set({});
        }
    } catch (const std::exception& error) {
        qDebug().noquote() << "pull accessibles error: " + webApiLogText(error);
    }
    groupLoading.set(false);
    // Set after a failed pull too: from here an unforced pull returns at once and loadCache no
    // longer fills the lists.
    m_initialized = true;
    m_core->fire(QStringLiteral("load_group_peers"));
    // The status is that of the last reply. A 401 for the device groups followed by 200 for users
    // and peers therefore saves the cache, while a 401 for the users ends the pull and resets the
    // user.
    if (m_lastHttpStatus == 401)
        runDetached(m_user->reset(true), QStringLiteral("reset failed:"));
    else
        saveCache();
}

QCoro::Task<> GroupModel::pullLists()
{
    std::vector<DeviceGroupPayload> groups;
    co_await getDeviceGroups(groups); // a failure goes on with what was fetched
    std::stable_sort(
        groups.begin(), groups.end(),
        [](const DeviceGroupPayload& a, const DeviceGroupPayload& b) { return a.name < b.name; });
    std::vector<UserPayload> fetchedUsers;
    // The fetched lists are still local here, so a failure leaves the published ones as they were.
    if (!co_await getUsers(fetchedUsers))
        co_return;
    PeerList fetchedPeers;
    if (!co_await getPeers(fetchedPeers))
        co_return;

    deviceGroups.set(groups);
    const QString me = signedInName();
    const auto mine = std::find_if(fetchedUsers.begin(), fetchedUsers.end(),
                                   [&](const UserPayload& user) { return user.name == me; });
    if (mine != fetchedUsers.end())
        std::rotate(fetchedUsers.begin(), mine, mine + 1);
    users.set(fetchedUsers);

    const QString selected = selectedAccessibleItemName.value();
    // The selection is held by name alone and may be a user or a device group, so both lists are
    // searched before it is dropped.
    const bool exists =
        std::any_of(fetchedUsers.begin(), fetchedUsers.end(),
                    [&](const auto& u) { return u.name == selected; }) ||
        std::any_of(groups.begin(), groups.end(), [&](const auto& g) { return g.name == selected; });
    if (!exists)
        selectedAccessibleItemName.set(QString());

    // Fetched peers start offline, as the server's record gives no online state here. The marks of
    // the old list are carried over by ID, so a refresh does not show every peer as offline.
    QSet<QString> online;
    for (const Peer& peer : *peers.value()) {
        if (peer.online)
            online.insert(peer.id);
    }
    auto list = std::make_shared<PeerList>(std::move(fetchedPeers));
    for (Peer& peer : *list)
        peer.online = online.contains(peer.id);
    peers.set(std::move(list));
    groupLoadError.set(QString());
    callbackPeerUpdate();
}

QCoro::Task<bool> GroupModel::getDeviceGroups(std::vector<DeviceGroupPayload>& out)
{
    KeyedList<DeviceGroupPayload> keyed(out);
    // The shared m_lastHttpStatus is overwritten by each of the three fetches, which makes their
    // order matter to pull.
    PagedFetch fetch = accessibleFetch("/api/device-group/accessible", false, m_lastHttpStatus);
    fetch.onRecord = [&keyed](const Json& record) {
        DeviceGroupPayload group = DeviceGroupPayload::fromJson(record);
        const QString key = group.name; // the record is moved into the call
        keyed.add(key, std::move(group));
    };
    try {
        // The record callback refers to the local keyed list, which stays alive in this coroutine
        // until the fetch ends.
        co_await fetchPaged(*m_core, std::move(fetch));
        co_return true;
    } catch (const std::exception& error) {
        qDebug().noquote() << "get accessible device groups: " + webApiLogText(error);
        // Unlike the users and peers requests this sets no groupLoadError, so a failure here is
        // only logged.
        co_return false;
    }
}

QCoro::Task<bool> GroupModel::getUsers(std::vector<UserPayload>& out)
{
    KeyedList<UserPayload> keyed(out);
    PagedFetch fetch = accessibleFetch("/api/users", true, m_lastHttpStatus);
    fetch.onRecord = [&keyed](const Json& record) {
        UserPayload user = UserPayload::fromJson(record);
        const QString key = user.name; // the record is moved into the call
        keyed.add(key, std::move(user));
    };
    QString failure;
    try {
        co_await fetchPaged(*m_core, std::move(fetch));
        co_return true;
    } catch (const std::exception& error) {
        qDebug().noquote() << "get accessible users: " + webApiLogText(error);
        failure = accountErrorText(error);
    }
    // These two server messages are replaced by the upgrade tip; other text is looked up as a
    // translation key.
    if (failure == QLatin1String("Admin required!") ||
        failure.contains(QLatin1String("ambiguous column name: status")))
        failure = m_core->translate(QStringLiteral("upgrade_tavrix_server_pro_to_{1.1.10}_tip"));
    else
        failure = m_core->translate(failure);
    // The user sees the general failure text, a colon and the detail. pull searches this finished,
    // translated text for "disabled".
    groupLoadError.set(m_core->translate(QStringLiteral("pull_group_failed_tip")) + QStringLiteral(": ") +
                       failure);
    co_return false;
}

QCoro::Task<bool> GroupModel::getPeers(PeerList& out)
{
    KeyedList<Peer> keyed(out);
    PagedFetch fetch = accessibleFetch("/api/peers", true, m_lastHttpStatus);
    fetch.onRecord = [&keyed](const Json& record) {
        // Converted before it is keyed, so the key is the ID as the finished peer carries it.
        Peer peer = toPeer(PeerPayload::fromJson(record));
        const QString key = peer.id; // the record is moved into the call
        keyed.add(key, std::move(peer));
    };
    try {
        co_await fetchPaged(*m_core, std::move(fetch));
        co_return true;
    } catch (const std::exception& error) {
        qDebug().noquote() << "get accessible peers: " + webApiLogText(error);
        // The message has the same form as for users, so pull's check for "disabled" works for
        // both requests.
        groupLoadError.set(m_core->translate(QStringLiteral("pull_group_failed_tip")) + QStringLiteral(": ") +
                           m_core->translate(accountErrorText(error)));
    }
    co_return false;
}

void GroupModel::setPeers(PeerList list)
{
    // The new list is in place before the event and the listeners, since both lead to code that
    // reads peers.
    peers.set(std::make_shared<PeerList>(std::move(list)));
    if (m_core)
        m_core->fire(QStringLiteral("load_group_peers"));
    callbackPeerUpdate();
}

void GroupModel::callbackPeerUpdate()
{
    m_listeners.notify();
}

void GroupModel::saveCache()
{
    // The cache names its token by digest: no token is stored outside the core's option.
    Json cache{{"access_token",
                AbModel::tokenDigest(m_core->localOption(QStringLiteral("access_token"))).toStdString()},
               {"device_groups", Json::array()},
               {"users", Json::array()},
               {"peers", Json::array()}};
    // Reads the published lists, not the fetched ones, so after a failed pull the cache receives
    // whatever the model still holds.
    for (const DeviceGroupPayload& group : deviceGroups.value())
        cache["device_groups"].push_back(group.toGroupCacheJson());
    for (const UserPayload& user : users.value())
        cache["users"].push_back(user.toGroupCacheJson());
    for (const Peer& peer : *peers.value())
        cache["peers"].push_back(peer.toGroupCacheJson());
    runDetached(m_core->saveGroup(QString::fromStdString(cache.dump())), QStringLiteral("group save:"));
}

QCoro::Task<> GroupModel::loadCache()
{
    if (!m_core || m_cacheLoaded || groupLoading.value() || m_initialized)
        co_return;
    // The single attempt is used up here, even when no token is set, and reset does not give it
    // back.
    m_cacheLoaded = true;
    const QString token = m_core->localOption(QStringLiteral("access_token"));
    if (token.isEmpty())
        co_return;
    const QString text = co_await m_core->loadGroup();
    if (groupLoading.value() || m_initialized)
        co_return; // a pull started meanwhile: its lists win
    std::vector<DeviceGroupPayload> groups;
    std::vector<UserPayload> cachedUsers;
    auto cachedPeers = std::make_shared<PeerList>();
    // Separates a refused cache from one that breaks off while being read. If the third peer
    // throws, the groups, the users and the first two peers are still used; without a matching
    // digest nothing is.
    bool reading = false;
    try {
        const Json cache = Json::parse(text.toStdString());
        if (!cache.is_object())
            co_return;
        const auto digest = cache.find("access_token");
        // A cache written under another token is ignored, so one account's lists do not appear for
        // the next.
        if (digest == cache.end() || !digest->is_string() ||
            QString::fromStdString(digest->get<std::string>()) != AbModel::tokenDigest(token))
            co_return;
        reading = true;
        if (const auto it = cache.find("device_groups"); it != cache.end() && it->is_array()) {
            for (const Json& item : *it)
                groups.push_back(DeviceGroupPayload::fromJson(item));
        }
        if (const auto it = cache.find("users"); it != cache.end() && it->is_array()) {
            for (const Json& item : *it)
                cachedUsers.push_back(UserPayload::fromJson(item));
        }
        if (const auto it = cache.find("peers"); it != cache.end() && it->is_array()) {
            for (const Json& item : *it)
                cachedPeers->push_back(Peer::fromJson(item));
        }
    } catch (const std::exception& error) {
        // The parser's message can quote part of the cache, so it is masked before it is logged.
        qDebug().noquote() << "load group cache: " + maskSecrets(QString::fromUtf8(error.what()));
    }
    if (!reading)
        co_return;
    deviceGroups.set(std::move(groups));
    users.set(std::move(cachedUsers));
    peers.set(std::move(cachedPeers));
    m_core->fire(QStringLiteral("load_group_peers")); // the peer list takes the new list
    callbackPeerUpdate();
}

QCoro::Task<> GroupModel::reset()
{
    // Lets an unforced pull run again for the next account.
    m_initialized = false;
    groupLoadError.set(QString());
    users.set({});
    peers.set(std::make_shared<PeerList>());
    deviceGroups.set({});
    selectedAccessibleItemName.set(QString());
    if (!m_core)
        co_return;
    // The lists are emptied before the event and before the wait on the core, so the window shows
    // them empty without waiting for the cache to be cleared.
    m_core->fire(QStringLiteral("load_group_peers"));
    co_await m_core->clearGroup();
}
