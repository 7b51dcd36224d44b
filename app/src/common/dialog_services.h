// What the dialogs, message boxes, menus and shared views need of their window: translation, the
// theme's darkness, a few core calls and the system's URL handler. The window instance implements
// it; tests give a fake. UI thread only.
#pragma once

#include "common/observable.h"

#include <QString>
#include <QUrl>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class ConnectionCloser;
class QObject;

class DialogServices {
public:
    virtual ~DialogServices() = default;

    // The core's translation of a key (the key itself where there is none).
    virtual QString translate(const QString& text) = 0;
    virtual bool isDarkTheme() = 0;
    // Whether this window is a port-forward window (its message boxes keep the tab open).
    virtual bool isPortForwardWindow() = 0;

    virtual QString getLocalFlutterOption(const QString& key) = 0;
    virtual QCoro::Task<> setLocalFlutterOption(QString key, QString value) = 0;
    virtual QString getBuildinOption(const QString& key) = 0;
    virtual QCoro::Task<> sessionSetCommon(QUuid sessionId, QString key, QString value) = 0;
    virtual QCoro::Task<std::optional<QString>> sessionGetFlutterOption(QUuid sessionId, QString key) = 0;
    virtual QCoro::Task<> sessionCtrlAltDel(QUuid sessionId) = 0;
    virtual QCoro::Task<> sessionLockScreen(QUuid sessionId) = 0;
    virtual QCoro::Task<bool> isPresetPassword() = 0;
    // The remote-block test: sets `block` once decided; `context` bounds its timer.
    virtual QCoro::Task<> shouldBeBlocked(Observable<bool>& block, QObject* context,
                                          std::function<QCoro::Task<bool>()> check) = 0;

    // Hands a link to the system; only http and https links reach it.
    virtual void openUrl(const QUrl& url) = 0;
    // The window's tab controller as closeConnection sees it; null while the window has none.
    virtual ConnectionCloser* connectionCloser() = 0;
};
