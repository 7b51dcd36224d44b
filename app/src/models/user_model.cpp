/*
 * Keeps the signed-in user in step between the local options, the observables and the server. A
 * refresh first shows the user stored in user_info, then posts the access token to the server; a
 * good reply replaces both the observables and the stored copy, a refused token goes to reset, and
 * the other models are pulled afterwards. Logging out tells the server first and then runs the
 * same reset. An empty option counts as absent throughout, which is how reset signs out.
 */
#include "models/user_model.h"

#include "common/lifetime_guard.h"
#include "common/secret_masking.h"
#include "models/ab_model.h"
#include "models/account_core.h"
#include "models/group_model.h"
#include "utils/detached_task.h"
#include "utils/http_service.h"

#include <QDebug>

namespace {

constexpr auto kAccessToken = "access_token";
constexpr auto kUserInfo = "user_info";

// An absent or null member gives an empty string, a string comes without its JSON quotes, and
// other values come as JSON text: 42 gives "42", true gives "true".
QString memberText(const nlohmann::ordered_json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return QString();
    return it->is_string() ? QString::fromStdString(it->get<std::string>())
                           : QString::fromStdString(it->dump());
}

} // namespace

UserModel::UserModel(AccountCore* core) : m_core(core)
{
    // Each user name notification drops the last network error. The listener captures this, so the
    // model must stay where it was constructed.
    m_userName.listen([this](const QString&) { m_networkError.set(QString()); });
}

void UserModel::setOtherModels(AbModel* ab, GroupModel* groups)
{
    m_ab = ab;
    m_groups = groups;
}

QString UserModel::displayNameOrUserName() const
{
    // Trimming serves the test alone: a display name of blanks falls back to the user name, while
    // " Ann " is returned with its spaces.
    return m_displayName.value().trimmed().isEmpty() ? m_userName.value() : m_displayName.value();
}

QString UserModel::accountLabelWithHandle() const
{
    const QString user = m_userName.value().trimmed();
    const QString display = m_displayName.value().trimmed();
    // Without a user name there is no label, even if a display name is set.
    if (user.isEmpty())
        return QString();
    // "Ann" with user "ann1" gives "Ann (@ann1)". The comparison is case-sensitive, so "Ann" with
    // "ann" gives "Ann (@ann)", while equal names give the name once.
    if (!display.isEmpty() && display != user)
        return display + QStringLiteral(" (@") + user + QStringLiteral(")");
    return user;
}

std::optional<UserModel::Json> UserModel::getLocalUserInfo() const
{
    if (!m_core)
        return std::nullopt;
    const QString stored = m_core->localOption(QLatin1String(kUserInfo));
    if (stored.isEmpty())
        return std::nullopt;
    try {
        Json decoded = Json::parse(stored.toStdString());
        // Valid JSON of another kind, such as an array, joins the path of malformed text: both are
        // logged below and give no value.
        if (!decoded.is_object())
            throw std::invalid_argument(std::string("not an object but ") + decoded.type_name());
        return decoded;
    } catch (const std::exception& error) {
        qDebug().noquote() << "Failed to get local user info \"" + maskSecrets(stored) +
                                  "\": " + QString::fromUtf8(error.what());
        return std::nullopt;
    }
}

void UserModel::updateLocalUserInfo()
{
    // With nothing usable stored, the observables keep their present values.
    if (const std::optional<Json> info = getLocalUserInfo()) {
        m_userName.set(memberText(*info, "name"));
        m_displayName.set(memberText(*info, "display_name"));
        m_avatar.set(memberText(*info, "avatar"));
    }
}

// Needs a non-null m_core, which refreshCurrentUser checks before it gets here. The observables
// change at once, while the write to the local options runs detached and is not awaited.
void UserModel::parseAndUpdateUser(const UserPayload& user)
{
    m_userName.set(user.name);
    m_displayName.set(user.displayName);
    m_avatar.set(user.avatar);
    runDetached(
        m_core->setLocalOption(QLatin1String(kUserInfo), QString::fromStdString(user.toJson().dump())),
        QStringLiteral("storing user_info failed:"));
}

QCoro::Task<> UserModel::refreshCurrentUser()
{
    if (!m_core || m_core->isDisableAccount())
        co_return;
    m_networkError.set(QString());
    const QString token = m_core->localOption(QLatin1String(kAccessToken));
    // No token means no user to ask for, yet the other models are still pulled.
    if (token.isEmpty()) {
        co_await updateOtherModels();
        co_return;
    }
    // Puts the stored user in place before the first wait, so the name is there while the server
    // is being asked.
    updateLocalUserInfo();
    const QString server = co_await m_core->apiServer();
    const QString id = co_await m_core->myId();
    const QString uuid = co_await m_core->uuid();
    // Tested after the waits above, since another refresh may have set the flag during them. No
    // wait lies between the test and the assignment, so two refreshes cannot both pass.
    if (m_refreshingUser)
        co_return;
    m_refreshingUser = true;
    const QString body =
        QString::fromStdString(Json{{"id", id.toStdString()}, {"uuid", uuid.toStdString()}}.dump());
    const HttpHeaders headers{{QStringLiteral("Content-Type"), QStringLiteral("application/json")},
                              {QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token}};
    // Checked straight after the request's await, on the failing and the answering path alike,
    // ahead of the member writes that follow.
    LifetimeGuard guard(m_core->lifetimeOwner());
    try {
        HttpResponse response;
        // The inner try singles out a failure of the request itself, the one case that fills
        // m_networkError. Bad statuses and undecodable replies reach the outer handler and are
        // just logged.
        try {
            response =
                co_await m_core->http().post(server + QStringLiteral("/api/currentUser"), body, headers);
        } catch (const std::exception& error) {
            guard.check();
            m_networkError.set(accountErrorText(error));
            throw;
        }
        guard.check();
        m_refreshingUser = false;
        // Both statuses sign the user out here, but 401 also resets the other models, while 400
        // leaves them alone.
        if (response.statusCode == 401 || response.statusCode == 400) {
            runDetached(reset(response.statusCode == 401), QStringLiteral("reset failed:"));
        } else {
            // Only a 200 carries the user: any other reply fails, so a proxy's answer blanks nothing.
            const Json map = _jsonDecodeRespMap(decode_http_response(response), response.statusCode);
            // Tested before the status so that the server's own message wins: a decoded 500 reply
            // with an error member reports that text, one without it reports "HTTP 500". An error
            // member fails a 200 reply too.
            if (const auto error = map.find("error"); error != map.end() && !error->is_null())
                throw WebApiError(memberText(map, "error"), response.statusCode);
            if (response.statusCode != 200)
                throw WebApiError(QStringLiteral("HTTP ") + QString::number(response.statusCode),
                                  response.statusCode);
            parseAndUpdateUser(UserPayload::fromJson(map));
        }
    } catch (const std::exception& error) {
        qWarning().noquote() << "Failed to refreshCurrentUser: " + webApiLogText(error);
    }
    // A request that threw never got to the earlier assignment; without this one, later refreshes
    // would stop at the flag.
    m_refreshingUser = false;
    co_await updateOtherModels();
}

QCoro::Task<> UserModel::updateOtherModels()
{
    // Both start at once (tasks run eagerly up to their first wait), then both are awaited.
    std::optional<QCoro::Task<>> books;
    // Optionals, because a model that was not set has no task to hold or await.
    std::optional<QCoro::Task<>> groups;
    if (m_ab)
        books.emplace(m_ab->pullAb(ForcePullAb::listAndCurrent));
    if (m_groups)
        groups.emplace(m_groups->pull(true));
    if (books)
        co_await std::move(*books);
    if (groups)
        co_await std::move(*groups);
}

QCoro::Task<> UserModel::reset(bool resetOther)
{
    if (m_core) {
        // The stored options go first and the user name near the end, so isLogin() stays true
        // while the other models are being reset.
        co_await m_core->setLocalOption(QLatin1String(kAccessToken), QString());
        co_await m_core->setLocalOption(QLatin1String(kUserInfo), QString());
    }
    if (resetOther) {
        if (m_ab)
            co_await m_ab->reset();
        if (m_groups)
            co_await m_groups->reset();
    }
    m_userName.set(QString());
    m_displayName.set(QString());
    m_avatar.set(QString());
}

QCoro::Task<> UserModel::logOut(std::optional<QString> apiServer)
{
    if (!m_core)
        co_return;
    // Without a show callback the tag is an empty string, and the logout goes on without a dialog.
    const QString tag =
        m_waiting.show ? m_waiting.show(m_core->translate(QStringLiteral("Waiting"))) : QString();
    LifetimeGuard guard(m_core->lifetimeOwner());
    try {
        // GCC 12: no co_await inside a conditional expression.
        QString server;
        if (apiServer)
            server = *apiServer;
        else
            server = co_await m_core->apiServer();
        HttpHeaders headers = m_core->http().getHttpHeaders();
        headers.emplace_back(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        const QString id = co_await m_core->myId();
        const QString uuid = co_await m_core->uuid();
        const QString body =
            QString::fromStdString(Json{{"id", id.toStdString()}, {"uuid", uuid.toStdString()}}.dump());
        // The reply's status is not looked at; an exception is logged below, and either way the
        // local sign-out follows.
        co_await m_core->http().post(server + QStringLiteral("/api/logout"), body, headers, m_logoutBound);
        guard.check();
    } catch (const std::exception& error) {
        guard.check();
        qWarning().noquote() << "request /api/logout failed: err=" + webApiLogText(error);
    }
    co_await reset(true);
    // Dismissed after the reset, so the dialog also covers the local clean-up.
    if (m_waiting.dismiss)
        m_waiting.dismiss(tag);
}
