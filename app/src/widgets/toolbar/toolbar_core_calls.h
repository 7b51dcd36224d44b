// What the session toolbar asks of the core, apart from the bindings so that tests can script the
// answers and release them in any order.
#pragma once

#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class TavrixImpl;

// UI thread only; a failing call throws.
class ToolbarCoreCalls {
public:
    virtual ~ToolbarCoreCalls() = default;

    virtual QString getLocalFlutterOption(const QString& key) = 0;
    virtual QCoro::Task<> setLocalFlutterOption(QString key, QString value) = 0;
    virtual QString mainGetLocalOption(const QString& key) = 0;
    virtual QCoro::Task<> mainSetLocalOption(QString key, QString value) = 0;
    virtual bool mainGetLocalBoolOptionSync(const QString& key) = 0;
    virtual QCoro::Task<std::optional<bool>> sessionGetToggleOption(QUuid sessionId, QString name) = 0;
    virtual QCoro::Task<> sessionToggleOption(QUuid sessionId, QString name) = 0;
    virtual QCoro::Task<std::optional<QString>> sessionGetOption(QUuid sessionId, QString name) = 0;
    virtual QCoro::Task<> sessionPeerOption(QUuid sessionId, QString name, QString value) = 0;
    virtual QCoro::Task<> sessionInputString(QUuid sessionId, QString text) = 0;
};

// Over the window's bindings, which outlive every toolbar of the window.
std::shared_ptr<ToolbarCoreCalls> makeTavrixToolbarCoreCalls(TavrixImpl& core);
