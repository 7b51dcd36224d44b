// The window's option helpers: boolean reading and writing of every option store with the key
// rules, the build's default texts, the features a build can switch off, translation, version
// comparison, connection texts and the remote-block test.
#pragma once

#include "common/observable.h"
#include "common/option_rules.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class PlatformFFI;
class QObject;

// One per window instance, beside its PlatformFFI; UI thread only. Failing core calls
// propagate as CoreCallError.
class OptionHelpers {
public:
    explicit OptionHelpers(PlatformFFI& ffi) : m_ffi(ffi) {}

    // Read from the core on first use and kept for the window's life.
    bool isCustomClient() const;
    DefaultOptions defaults() const { return DefaultOptions{isCustomClient()}; }
    QString defaultOptionYes() const { return defaults().yes(); }
    QString defaultOptionNo() const { return defaults().no(); }
    QString defaultOptionLang() const { return defaults().lang(); }
    QString defaultOptionTheme() const { return defaults().theme(); }
    QString defaultOptionWhitelist() const { return defaults().whitelist(); }
    QString defaultOptionApproveMode() const { return defaults().approveMode(); }
    QString defaultOptionAccessMode() const { return defaults().accessMode(); }

    QString bool2option(const QString& key, bool value) const
    {
        return ::bool2option(key, value, defaults());
    }

    bool isOptionFixed(const QString& key) const;
    QCoro::Task<bool> mainGetBoolOption(QString key) const;
    QCoro::Task<void> mainSetBoolOption(QString key, bool value) const;
    bool mainGetLocalBoolOptionSync(const QString& key) const;
    QCoro::Task<void> mainSetLocalBoolOption(QString key, bool value) const;
    bool mainGetPeerBoolOptionSync(const QString& peerId) const;

    bool isUnlockPinDisabled() const;
    bool isChangeIdDisabled() const;
    bool isChangePermanentPasswordDisabled() const;
    bool whitelistNotEmpty() const;
    QCoro::Task<bool> callMainCheckSuperUserPermission() const;

    // Through the core with the system's locale; "Failed to …: …" is translated piece by piece.
    QString translate(const QString& text) const;
    // Callers test the sign only.
    qint64 versionCmp(const QString& a, const QString& b) const;
    QString getConnectionText(bool secure, bool direct, const QString& streamType) const;

    // Whether local controls may be blocked while the computer is operated from the remote side.
    QCoro::Task<bool> canBeBlocked() const;
    // Returns before the decision: the flag is set 120 ms later from the core's mouse time.
    // `context` (the control that shows the block) holds `block`: once it is gone the task ends
    // with TaskCancelled and the timer does not fire.
    QCoro::Task<void> shouldBeBlocked(Observable<bool>& block, QObject* context,
                                      std::function<QCoro::Task<bool>()> check = {}) const;

private:
    PlatformFFI& m_ffi; // not owned; same instance
    mutable std::optional<bool> m_isCustomClient;
};
