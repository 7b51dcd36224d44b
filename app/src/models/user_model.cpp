#include "models/user_model.h"

#include "models/pending_handler_log.h"

QCoro::Task<> UserModel::refreshCurrentUser()
{
    if (m_core.isDisableAccount && m_core.isDisableAccount())
        co_return;
    m_networkError.set(QString());
    const QString token =
        m_core.getLocalOption ? m_core.getLocalOption(QStringLiteral("access_token")) : QString();
    if (token.isEmpty())
        co_return;
    logPendingHandler("UserModel", "refreshCurrentUser with a stored access token");
}
