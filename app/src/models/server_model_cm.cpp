// The incoming client record and the connection manager's half of the server model.
#include "models/server_model.h"

#include "common/lifetime_guard.h"
#include "common/secret_masking.h"
#include "models/chat_model.h"
#include "models/cm_core_calls.h"
#include "models/desktop_tab_controller.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/home_core_calls.h"
#include "models/session_ui_services.h"
#include "utils/deferred_runner.h"
#include "utils/detached_task.h"

#include <QDebug>

#include <chrono>

namespace {

// `kind` is one of Json's own type tests, such as is_boolean. A null value passes none of the
// tests used here, so null counts as missing. The message names the key but does not repeat the
// value.
void requireKey(const Json& map, const char* key, bool (Json::*kind)() const noexcept, const char* what)
{
    const auto it = map.find(key);
    if (it == map.end() || !((*it).*kind)())
        throw ClientDecodeError(std::string("\"") + key + "\" is missing or not " + what);
}

// The kind is tested before the read so that a bad member fails as ClientDecodeError. A bare
// get<bool>() would throw the JSON library's own type error, which the per-element catch in
// updateClientState does not take.
bool requiredBool(const Json& map, const char* key)
{
    requireKey(map, key, &Json::is_boolean, "a boolean");
    return map.at(key).get<bool>();
}

QString requiredText(const Json& map, const char* key)
{
    requireKey(map, key, &Json::is_string, "a text");
    return QString::fromStdString(map.at(key).get<std::string>());
}

// Missing or null gives nullopt; another kind fails.
const Json* optionalKey(const Json& map, const char* key, bool (Json::*kind)() const noexcept,
                        const char* what)
{
    const auto it = map.find(key);
    // The returned pointer points into `map`, so it is usable only while that object lives
    // unchanged.
    if (it == map.end() || it->is_null())
        return nullptr;
    if (!((*it).*kind)())
        throw ClientDecodeError(std::string("\"") + key + "\" is not " + what);
    return &*it;
}

QString errorText(const std::exception& error)
{
    return maskSecrets(QString::fromUtf8(error.what()));
}

// The "client" member of an event (a JSON object encoded as text); none, logged after `what`, when
// it cannot be read.
std::optional<Client> clientOfEvent(const Json& event, const char* what)
{
    try {
        // On a value that is not an object, find() gives end(), so such an event takes the same
        // path as one without the member.
        const auto it = event.find("client");
        if (it == event.end() || !it->is_string())
            throw ClientDecodeError("\"client\" is missing or not a text");
        // The client is JSON text inside a JSON event and needs a second parse. The `false` turns
        // parse exceptions off, so bad text comes back as a discarded value.
        const Json map = Json::parse(it->get<std::string>(), nullptr, false);
        if (map.is_discarded())
            throw ClientDecodeError("\"client\" is not JSON");
        return Client::fromJson(map);
    } catch (const std::exception& error) {
        qWarning().noquote() << what << errorText(error);
        return std::nullopt;
    }
}

// The text form of a member: texts as they are, other values as JSON.
std::optional<QString> textForm(const Json& event, const char* key)
{
    const auto it = event.find(key);
    if (it == event.end())
        return std::nullopt;
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    // The boolean true becomes the text "true", so onClientRemove can treat "close": true and
    // "close": "true" alike.
    return QString::fromStdString(it->dump());
}

} // namespace

QString clientTypeText(ClientType type)
{
    // There is no default label, so a compiler can warn about an enumerator added without a text.
    // A value outside the enum falls through to an empty string.
    switch (type) {
    case ClientType::remote:
        return QStringLiteral("ClientType.remote");
    case ClientType::file:
        return QStringLiteral("ClientType.file");
    case ClientType::camera:
        return QStringLiteral("ClientType.camera");
    case ClientType::terminal:
        return QStringLiteral("ClientType.terminal");
    case ClientType::portForward:
        return QStringLiteral("ClientType.portForward");
    }
    return {};
}

void Client::readJson(const Json& map)
{
    if (!map.is_object())
        throw ClientDecodeError("the client is not an object");
    requireKey(map, "id", &Json::is_number_integer, "an integer");
    // The id is read as 64 bits first so that the range test sees it before it is narrowed:
    // 2147483648 is refused, where a direct cast to int would change it.
    const auto rawId = map.at("id").get<int64_t>();
    if (rawId < INT32_MIN || rawId > INT32_MAX)
        throw ClientDecodeError("\"id\" is out of range");
    id = static_cast<int>(rawId);
    authorized = requiredBool(map, "authorized");
    isFileTransfer = requiredBool(map, "is_file_transfer");
    isViewCamera = requiredBool(map, "is_view_camera");
    // An absent or null flag sets the field to false, even in a record that was filled before.
    const Json* terminal = optionalKey(map, "is_terminal", &Json::is_boolean, "a boolean");
    isTerminal = terminal && terminal->get<bool>();
    portForward = requiredText(map, "port_forward");
    name = requiredText(map, "name");
    const Json* avatarValue = optionalKey(map, "avatar", &Json::is_string, "a text");
    avatar = avatarValue ? QString::fromStdString(avatarValue->get<std::string>()) : QString();
    peerId = requiredText(map, "peer_id");
    keyboard = requiredBool(map, "keyboard");
    clipboard = requiredBool(map, "clipboard");
    audio = requiredBool(map, "audio");
    file = requiredBool(map, "file");
    restart = requiredBool(map, "restart");
    recording = requiredBool(map, "recording");
    blockInput = requiredBool(map, "block_input");
    // Unlike is_terminal and avatar, an absent or null privacy_mode leaves the field as it was; in
    // a new record that is false.
    if (const Json* privacy = optionalKey(map, "privacy_mode", &Json::is_boolean, "a boolean"))
        privacyMode = privacy->get<bool>();
    disconnected = requiredBool(map, "disconnected");
    fromSwitch = requiredBool(map, "from_switch");
    inVoiceCall = requiredBool(map, "in_voice_call");
    incomingVoiceCall = requiredBool(map, "incoming_voice_call");
}

// Reads into a local record, so when readJson throws halfway the partly filled record is dropped
// and the caller gets nothing of it.
Client Client::fromJson(const Json& map)
{
    Client client;
    client.readJson(map);
    return client;
}

// Writes the same keys that readJson reads, so a key changed in one must be changed in the other.
// The optional ones are written too, an unset avatar as an empty text.
Json Client::toJson() const
{
    Json map = Json::object();
    map["id"] = id;
    map["authorized"] = authorized;
    map["is_file_transfer"] = isFileTransfer;
    map["is_view_camera"] = isViewCamera;
    map["is_terminal"] = isTerminal;
    map["port_forward"] = portForward.toStdString();
    map["name"] = name.toStdString();
    map["avatar"] = avatar.toStdString();
    map["peer_id"] = peerId.toStdString();
    map["keyboard"] = keyboard;
    map["clipboard"] = clipboard;
    map["audio"] = audio;
    map["file"] = file;
    map["restart"] = restart;
    map["recording"] = recording;
    map["block_input"] = blockInput;
    map["privacy_mode"] = privacyMode;
    map["disconnected"] = disconnected;
    map["from_switch"] = fromSwitch;
    map["in_voice_call"] = inVoiceCall;
    map["incoming_voice_call"] = incomingVoiceCall;
    return map;
}

// The first match wins: a record with both isFileTransfer and a port-forward text is a file
// client. Remote is what remains when no flag is set and portForward is empty.
ClientType Client::type() const
{
    if (isFileTransfer)
        return ClientType::file;
    if (isViewCamera)
        return ClientType::camera;
    if (isTerminal)
        return ClientType::terminal;
    if (!portForward.isEmpty())
        return ClientType::portForward;
    return ClientType::remote;
}

// The result points into this record: writing through it changes the client, and it must not be
// kept longer than the record. Names are compared case-sensitively and are spelled like the JSON
// keys.
bool* Client::permission(const QString& permissionName)
{
    const struct {
        const char* name;
        bool Client::*field;
    } fields[] = {{"keyboard", &Client::keyboard},
                  {"clipboard", &Client::clipboard},
                  {"audio", &Client::audio},
                  {"file", &Client::file},
                  {"restart", &Client::restart},
                  {"recording", &Client::recording},
                  {"block_input", &Client::blockInput},
                  {"privacy_mode", &Client::privacyMode}};
    for (const auto& entry : fields)
        if (permissionName == QLatin1String(entry.name))
            return &(this->*entry.field);
    return nullptr;
}

// Id 7 gives "LOGIN7". dismissLoginDialog finds the dialog by this text, so whoever opens one must
// use the same function.
QString getLoginDialogTag(int id)
{
    return QStringLiteral("LOGIN%1").arg(id);
}

// Turns a missing pointer into an exception instead of a null dereference. check() tests m_cm
// itself because it also runs in models without these calls.
CmCoreCalls& ServerModel::cm() const
{
    if (!m_cm)
        throw std::logic_error("this ServerModel has no connection-manager calls");
    return *m_cm;
}

// True only when each client is an authorized, connected terminal; one remote client or one
// disconnected terminal ends it. The empty list is excluded first because all_of is true for an
// empty range.
bool ServerModel::backgroundTerminalMode() const
{
    if (!m_backgroundTerminalAllowed || m_clients.empty())
        return false;
    return std::all_of(m_clients.begin(), m_clients.end(), [](const std::shared_ptr<Client>& client) {
        return client->isTerminal && client->authorized && !client->disconnected;
    });
}

// The shared pointer keeps the record alive for the caller even when it leaves the list meanwhile.
// With equal ids the first one is returned.
std::shared_ptr<Client> ServerModel::clientById(int id) const
{
    for (const auto& client : m_clients)
        if (client->id == id)
            return client;
    return nullptr;
}

// Compares addresses, not ids. After updateClientState has rebuilt the list, a record from before
// gives -1 even if a new one has the same id.
int ServerModel::indexOf(const Client* client) const
{
    for (size_t i = 0; i < m_clients.size(); ++i)
        if (m_clients[i].get() == client)
            return static_cast<int>(i);
    return -1;
}

// One index serves both lists, which holds only while tabs and clients are in the same order. The
// -1 of indexOf is accepted and does nothing.
void ServerModel::removeAt(int index)
{
    if (index < 0 || index >= static_cast<int>(m_clients.size()))
        return;
    // The client goes first, so code that runs during the tab's removal already sees the shorter
    // list.
    m_clients.erase(m_clients.begin() + index);
    if (m_tabController)
        m_tabController->remove(index); // the last tab's removal may close the window
}

void ServerModel::dismissLoginDialog(int id)
{
    if (const auto ffi = m_parent.lock())
        ffi->dialogManager().dismissByTag(getLoginDialogTag(id));
}

// True means a timer was still pending. The stored id is dropped, so a second call returns false.
bool ServerModel::cancelCmHiddenTimer()
{
    if (!m_cmHiddenTimer)
        return false;
    if (m_clock)
        m_clock->cancel(*m_cmHiddenTimer);
    m_cmHiddenTimer.reset();
    qInfo().noquote() << "CM hidden timer has been canceled";
    return true;
}

void ServerModel::setShowElevation(bool show)
{
    if (show == m_showElevation)
        return;
    m_showElevation = show;
    emit changed();
}

// Starts the step without waiting for it, so callers go on before the window has changed. Without
// a window no task is made.
void ServerModel::runWindowStep(QCoro::Task<> (CmWindowControl::*step)())
{
    if (m_window)
        runDetached((m_window->*step)(), QStringLiteral("the connection-manager window failed:"));
}

// Background mode hides the window whatever m_hideCm says. Otherwise m_hideCm only suppresses the
// showing: the window is left as it is, not hidden.
void ServerModel::showOrHideForClients()
{
    if (backgroundTerminalMode())
        runWindowStep(&CmWindowControl::hideCmWindow);
    else if (!m_hideCm)
        runWindowStep(&CmWindowControl::showCmWindow);
}

QCoro::Task<> ServerModel::check()
{
    // The model can be destroyed while a core call is awaited, so guard.check() comes after each
    // wait and before members are used again.
    LifetimeGuard guard(this);
    const QString status = co_await core().mainGetConnectStatus();
    guard.check();
    const auto json = nlohmann::ordered_json::parse(status.toStdString(), nullptr, false);
    const auto it = json.is_object() ? json.find("status_num") : json.end();
    if (!json.is_object() || it == json.end() || !it->is_number_integer())
        co_return; // the next tick tries again
    if (it->get<int>() != m_connectStatus) {
        m_connectStatus = it->get<int>();
        emit changed();
    }
    if (m_isCm && m_cm) {
        // Read anew at each check and before the decisions below, since backgroundTerminalMode()
        // depends on it. Any text but "true" turns it off.
        const QString background = co_await m_cm->cmGetConfig(QStringLiteral("pellora_background_terminal"));
        guard.check();
        m_backgroundTerminalAllowed = background == QLatin1String("true");
        // The core is given the length of our list, and a returned value means the two differ. The
        // list is then reloaded, and updateClientState decides about showing or hiding the window,
        // so this tick does neither and leaves m_emptyTicks alone.
        const std::optional<QString> mismatch =
            co_await m_cm->cmCheckClientsLength(static_cast<int>(m_clients.size()));
        guard.check();
        if (mismatch) {
            qInfo().noquote() << "clients not match!";
            runDetached(updateClientState(), QStringLiteral("updateClientState failed:"));
        } else if (!m_clients.empty()) {
            m_emptyTicks = 0;
            if (backgroundTerminalMode())
                runWindowStep(&CmWindowControl::hideCmWindow);
            else if (!m_hideCm)
                runWindowStep(&CmWindowControl::showCmWindow);
        } else {
            runWindowStep(&CmWindowControl::hideCmWindow);
            // The old value is compared, then raised: the first empty tick tests 0 and the 13th
            // tests 12, which closes the window after about 6.5 seconds at 500 ms a tick. A tick
            // with clients starts the count again.
            if (m_emptyTicks++ == kEmptyTicksBeforeClose - 1 && m_window)
                m_window->closeForReal();
        }
    }
    runDetached(updatePasswordModel(), QStringLiteral("updatePasswordModel failed:"));
}

QCoro::Task<> ServerModel::startService()
{
    LifetimeGuard guard(this);
    emit changed();
    // The listener is updated before the core is asked to start the service. The client list is
    // requested only after that call has finished.
    if (const auto ffi = m_parent.lock())
        ffi->ffiModel().updateEventListener(ffi->sessionId(), QString());
    co_await cm().mainStartService();
    guard.check();
    runDetached(updateClientState(), QStringLiteral("updateClientState failed:"));
}

QCoro::Task<> ServerModel::updateClientState()
{
    LifetimeGuard guard(this);
    const QString text = co_await cm().cmGetClientsState();
    guard.check();
    const Json list = Json::parse(text.toStdString(), nullptr, false);
    // An unreadable answer leaves the present clients and tabs untouched, because nothing is
    // cleared before this test.
    if (!list.is_array()) {
        qWarning().noquote() << QStringLiteral("Failed to decode clientsJson: '%1', error %2")
                                    .arg(maskSecrets(text), QStringLiteral("not a JSON list"));
        co_return;
    }
    const size_t before = m_clients.size();
    // Clients and tabs are emptied together and refilled pairwise below, which keeps their indexes
    // equal. The records are new objects; holders of the old ones keep records that are no longer
    // listed.
    m_clients.clear();
    if (m_tabController)
        m_tabController->clear();
    for (const auto& element : list) {
        // The try is inside the loop so that one bad element costs only itself. Decoding comes
        // before push_back, so a failed element leaves neither a record nor a tab.
        try {
            auto client = std::make_shared<Client>(Client::fromJson(element));
            m_clients.push_back(client);
            addTab(client);
        } catch (const ClientDecodeError& error) {
            qWarning().noquote() << QStringLiteral("Failed to decode clientJson '%1', error %2")
                                        .arg(maskSecrets(QString::fromStdString(element.dump())),
                                             errorText(error));
        }
    }
    if (m_isCm) {
        if (m_clients.empty() || backgroundTerminalMode())
            runWindowStep(&CmWindowControl::hideCmWindow);
        else if (!m_hideCm)
            runWindowStep(&CmWindowControl::showCmWindow);
    }
    if (m_clients.size() != before)
        emit changed();
}

// Callers append a new client to m_clients before this call, so that the new tab gets the matching
// index.
void ServerModel::addTab(const std::shared_ptr<Client>& client)
{
    if (m_tabController) {
        TabInfo tab;
        tab.key = QString::number(client->id);
        tab.label = client->name;
        tab.closable = false;
        tab.onTap = [] {};
        // A card is built only for a key that has no tab yet. When a listed client becomes
        // authorized, its tab exists already and no second card widget is made.
        if (m_tabController->indexOf(tab.key) < 0 && m_cardBuilder)
            tab.page = TabPage(m_cardBuilder(client));
        m_tabController->add(std::move(tab));
    }
    // The timers below can fire after the model is gone; the QPointer is null by then and they do
    // nothing.
    const QPointer<ServerModel> self(this);
    if (m_clock) {
        // A delay of 0 still runs the step later from the clock, so both conditions are judged at
        // that time, not at the time of this call.
        m_clock->schedule(std::chrono::milliseconds(0), [self] {
            if (self && !self->m_hideCm && !self->backgroundTerminalMode())
                self->runWindowStep(&CmWindowControl::bringToFront);
        });
        if (client->authorized && !m_isCm) {
            // A timer already set is replaced, not cancelled.
            m_cmHiddenTimer = m_clock->schedule(std::chrono::milliseconds(kHiddenTimerMs), [self] {
                if (!self)
                    return;
                if (!self->m_hideCm && self->m_window)
                    self->m_window->minimize();
                // Cleared even when nothing was minimised, so that cmHiddenTimerSet() does not
                // report a timer that has fired.
                self->m_cmHiddenTimer.reset();
            });
        }
    }
    if (const auto ffi = m_parent.lock())
        ffi->chatModel().updateConnIdOfKey(client->peerId, client->id);
}

// Serves both a new request and news about a listed client. A listed client gets a tab call and
// window handling only when it turns from unauthorized to authorized; in the other listed cases
// just privacyMode is taken over. An unlisted client is added either way.
void ServerModel::addConnection(const Json& event)
{
    std::optional<Client> read = clientOfEvent(event, "Failed to call loginRequest,error:");
    if (!read)
        return;
    Client& incoming = *read;
    std::shared_ptr<Client> listed = clientById(incoming.id);
    std::shared_ptr<Client> record = listed;
    if (incoming.authorized) {
        dismissLoginDialog(incoming.id);
        if (listed && listed->authorized) {
            listed->privacyMode = incoming.privacyMode;
            emit changed();
            return;
        }
        // Only these two fields are copied. The record object stays the same, so pages that share
        // it see the change.
        if (listed) {
            listed->authorized = true;
            listed->privacyMode = incoming.privacyMode;
        }
    } else if (listed) {
        listed->privacyMode = incoming.privacyMode;
        emit changed();
        return;
    }
    if (!record) {
        // `incoming` is moved from here and must not be read afterwards; the code below uses
        // `record`.
        record = std::make_shared<Client>(std::move(incoming));
        m_clients.push_back(record);
    }
    addTab(record);
    // A disconnected entry of the same peer gives way to the new one. This runs after addTab, so
    // the old tab is not the last one when it is removed. The break is needed because removeAt
    // shifts the later indexes.
    for (size_t i = 0; i < m_clients.size(); ++i) {
        if (m_clients[i] != record && m_clients[i]->disconnected && m_clients[i]->peerId == record->peerId) {
            removeAt(static_cast<int>(i));
            break;
        }
    }
    if (m_isCm && !m_hideCm)
        showOrHideForClients();
    emit changed();
}

void ServerModel::onClientRemove(const Json& event)
{
    int id = 0;
    bool close = false;
    try {
        const std::optional<QString> idText = textForm(event, "id");
        bool ok = false;
        // Only a JSON text is accepted: "12" gives 12, while the number 12 or the text "abc"
        // leaves `ok` false. Both members are read before anything is changed, so a bad event has
        // no effect on the list.
        if (idText && event.at("id").is_string())
            id = idText->toInt(&ok);
        if (!ok)
            throw std::invalid_argument("\"id\" is missing or not a decimal text");
        const std::optional<QString> closeText = textForm(event, "close");
        if (!closeText)
            throw std::invalid_argument("\"close\" is missing");
        close = *closeText == QLatin1String("true");
    } catch (const std::exception& error) {
        qWarning().noquote() << "onClientRemove failed,error:" << errorText(error);
        return;
    }
    // With `close` the record and its tab go. Without it the client stays listed as disconnected,
    // until a later connection of the same peer replaces it in addConnection or it is removed
    // another way.
    if (const auto client = clientById(id)) {
        if (close)
            removeAt(indexOf(client.get()));
        else
            client->disconnected = true;
        dismissLoginDialog(id);
    }
    if (m_isCm && m_clients.empty())
        runWindowStep(&CmWindowControl::hideCmWindow);
    emit changed();
}

void ServerModel::updateVoiceCallState(const Json& event)
{
    const std::optional<Client> incoming = clientOfEvent(event, "updateVoiceCallState failed:");
    if (!incoming)
        return;
    const auto listed = clientById(incoming->id);
    if (!listed)
        return;
    // Just the two call flags are taken; the event's other fields are ignored, and an id that is
    // not listed was dropped above.
    listed->inVoiceCall = incoming->inVoiceCall;
    listed->incomingVoiceCall = incoming->incomingVoiceCall;
    if (incoming->incomingVoiceCall && m_clock) {
        const QPointer<ServerModel> self(this);
        m_clock->schedule(std::chrono::milliseconds(0), [self] {
            if (self) // even under hideCm
                self->runWindowStep(&CmWindowControl::bringToFront);
        });
    }
    emit changed();
}

QCoro::Task<> ServerModel::sendLoginResponse(std::shared_ptr<Client> client, bool accepted)
{
    if (accepted) {
        // Acceptance is not waited for: the record counts as authorized at once, while the core
        // call is still running.
        runDetached(cm().cmLoginRes(client->id, true), QStringLiteral("cmLoginRes failed:"));
        client->authorized = true;
        emit changed();
        co_return;
    }
    LifetimeGuard guard(this);
    // A refusal waits, and if the call throws, the client stays listed. The index is looked up
    // afterwards because the list may have changed during the wait; the by-value shared pointer
    // keeps the record alive until then.
    co_await cm().cmLoginRes(client->id, false);
    guard.check();
    const int index = indexOf(client.get());
    if (index >= 0)
        removeAt(index);
}

QCoro::Task<> ServerModel::closeAll()
{
    LifetimeGuard guard(this);
    // QCoro tasks start when they are called, so all close requests are under way before the first
    // is awaited, and m_clients is not walked across a wait. If a send throws, the lists are not
    // cleared.
    std::vector<QCoro::Task<>> sends;
    for (const auto& client : m_clients)
        sends.push_back(cm().cmCloseConnection(client->id));
    for (auto& send : sends)
        co_await send;
    guard.check();
    m_clients.clear();
    if (m_tabController)
        m_tabController->clear();
}

// The client's index is also its tab's index. An unknown id does nothing.
void ServerModel::jumpTo(int id)
{
    const auto client = clientById(id);
    if (client && m_tabController)
        m_tabController->jumpTo(indexOf(client.get()), true);
}
