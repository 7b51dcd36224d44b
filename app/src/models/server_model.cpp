/*
 * Refreshes the id, the one-time password and its options from the core and emits `changed` when a
 * value differs. A model built with core calls and a clock starts repeating checks; one built with
 * only a parent starts none, and `core()` throws for it. The model may be destroyed while a reply
 * is pending, so its members are touched only after a guard check follows the await.
 */
#include "models/server_model.h"

#include "common/lifetime_guard.h"
#include "models/desktop_tab_controller.h"
#include "models/home_core_calls.h"
#include "utils/deferred_runner.h"
#include "utils/detached_task.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace {

// The order matters: `updatePasswordModel` reads these by index as method, length and approve
// mode.
constexpr const char* kPasswordOptions[] = {"verification-method", "temporary-password-length",
                                            "approve-mode"};

// The process's checking models in the order they were made: the one-time password is the core's,
// one per process, so only the first renews it when its length changes.
std::vector<const ServerModel*>& checkingModels()
{
    static std::vector<const ServerModel*> models;
    return models;
}

} // namespace

ServerModel::ServerModel(std::weak_ptr<FFI> parent) : m_parent(std::move(parent)) {}

ServerModel::ServerModel(HomeCoreCalls& core, DeferredRunner& clock, Options options, QObject* parent)
    : QObject(parent), m_parent(std::move(options.parent)), m_core(&core), m_clock(&clock), m_cm(options.cm),
      m_isCm(options.isCm), m_tabController(std::make_shared<DesktopTabController>(DesktopTabType::cm, clock))
{
    checkingModels().push_back(this);
    const QString generating = m_core->translate(QStringLiteral("Generating ..."));
    m_serverId.setText(generating);
    m_serverPassword.setText(generating);
    const QPointer<ServerModel> self(this);
    m_clock->schedule(std::chrono::milliseconds(0), [self] {
        if (!self)
            return;
        // The model is a parameter, not a capture: parameters are copied into the coroutine frame,
        // while captures would die with this lambda when the callback returns and the coroutine is
        // still waiting.
        auto first = [](QPointer<ServerModel> model) -> QCoro::Task<> {
            LifetimeGuard guard(model.data());
            const bool synced = co_await model->core().optionSynced();
            guard.check();
            if (synced)
                co_await model->check();
        };
        runDetached(first(self), QStringLiteral("ServerModel check failed:"));
    });
    scheduleCheck();
}

ServerModel::~ServerModel()
{
    // Hands the renewal on: with models A and B made in that order, B becomes the renewing one
    // once A is gone.
    std::erase(checkingModels(), this);
    if (m_cmHiddenTimer && m_clock)
        m_clock->cancel(*m_cmHiddenTimer);
}

bool ServerModel::renewsPassword() const
{
    const auto& models = checkingModels();
    return !models.empty() && models.front() == this;
}

HomeCoreCalls& ServerModel::core() const
{
    if (!m_core)
        throw std::logic_error("a session bundle's ServerModel has no core calls");
    return *m_core;
}

QString ServerModel::verificationMethod() const
{
    if (m_verificationMethod == QLatin1String("use-temporary-password") ||
        m_verificationMethod == QLatin1String("use-permanent-password"))
        return m_verificationMethod;
    // An unset or unknown value counts as both passwords; `m_verificationMethod` itself keeps the
    // raw text.
    return QStringLiteral("use-both-passwords");
}

void ServerModel::scheduleCheck()
{
    const QPointer<ServerModel> self(this);
    m_clock->schedule(std::chrono::milliseconds(kCheckIntervalMs), [self] {
        if (!self)
            return;
        // Re-armed before the check starts, so a slow or failing check does not end the
        // repetition.
        self->scheduleCheck();
        runDetached(self->check(), QStringLiteral("ServerModel check failed:"));
    });
}

QCoro::Task<> ServerModel::fetchID()
{
    LifetimeGuard guard(this);
    const QString id = co_await core().mainGetMyId();
    guard.check();
    if (id != m_serverId.id()) {
        m_serverId.setId(id);
        emit changed();
    }
}

QCoro::Task<> ServerModel::updatePasswordModel()
{
    LifetimeGuard guard(this);
    const QString password = co_await core().mainGetTemporaryPassword();
    guard.check();
    QString read[3];
    for (int i = 0; i < 3; ++i) {
        read[i] = co_await core().mainGetOption(QString::fromLatin1(kPasswordOptions[i]));
        guard.check();
    }
    const QString& method = read[0];
    const QString& length = read[1];
    const QString& approve = read[2];
    const bool numeric = co_await core().mainGetBoolOption(QStringLiteral("allow-numeric-one-time-password"));
    guard.check();

    bool changedFlag = false;
    if (approve != m_approveMode) {
        m_approveMode = approve;
        changedFlag = true;
    }
    const bool stopped = co_await core().mainGetBoolOption(QStringLiteral("stop-service"));
    guard.check();
    QString status;
    // The first match wins: a stopped service shows its note even when the approve mode is
    // "click". If none applies the status is empty.
    if (stopped)
        status = QString::fromUtf8(kStoppedNote);
    else if (approve == QLatin1String("click"))
        status = QString::fromUtf8(kClickNote);
    else if (method == QLatin1String("use-permanent-password"))
        status = QString::fromUtf8(kPermanentNote);
    if (status != m_passwordStatus) {
        m_passwordStatus = status;
        changedFlag = true;
    }

    const QString before = m_serverPassword.text();
    // `m_approveMode` was updated above, so the new mode counts here already. An empty password
    // from the core keeps the present text.
    if (stopped || method == QLatin1String("use-permanent-password") ||
        m_approveMode == QLatin1String("click"))
        m_serverPassword.setText(QStringLiteral("-"));
    else if (!password.isEmpty() && password != m_serverPassword.text())
        m_serverPassword.setText(password);
    if (m_serverPassword.text() != before)
        changedFlag = true;

    if (method != m_verificationMethod) {
        m_verificationMethod = method;
        changedFlag = true;
    }
    if (length != m_temporaryPasswordLength) {
        // The first length read is only remembered: going from empty to "6" renews nothing, going
        // from "6" to "8" does. The renewal is not awaited and `password` was read earlier, so the
        // new one appears with a later refresh.
        if (!m_temporaryPasswordLength.isEmpty() && renewsPassword())
            runDetached(core().mainUpdateTemporaryPassword(),
                        QStringLiteral("mainUpdateTemporaryPassword failed:"));
        m_temporaryPasswordLength = length;
        changedFlag = true;
    }
    // Either branch emits once, so several differences in one refresh reach the listeners as a
    // single signal.
    if (numeric != m_numericOneTimePassword) {
        m_numericOneTimePassword = numeric;
        emit changed();
    } else if (changedFlag) {
        emit changed();
    }
}
