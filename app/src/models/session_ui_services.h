// What a session needs of its window's dialogs, tabs and frame services, supplied by the page or window
// that owns the bundle. The session models sit below those layers and reach them only through this.
#pragma once

#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// The session's dialog manager as the models use it.
class SessionDialogs {
public:
    virtual ~SessionDialogs() = default;
    virtual void dismissAll() = 0;
    virtual void dismissByTag(const QString& tag) = 0;
};

class SessionUiServices {
public:
    virtual ~SessionUiServices() = default;

    // Makes the session's own dialog manager, over its page's overlay; called once, at the bundle's
    // first use of it, and kept by the bundle for its life.
    virtual std::shared_ptr<SessionDialogs> dialogManager(const QUuid& sessionId) = 0;
    // Closes the tab of that peer, or the selected tab without an id.
    virtual void closeConnection(const std::optional<QString>& peerId) = 0;
    // A refresh of every display (currentDisplay -1) or of the current one.
    virtual QCoro::Task<> sessionRefreshVideo(QUuid sessionId, int currentDisplay, int displayCount) = 0;
    // The message box of the session, among its own dialogs (the title and text are translated there).
    virtual void msgBox(const QUuid& sessionId, const QString& type, const QString& title,
                        const QString& text, const QString& link) = 0;
    // A toast of the text as given, for 3 seconds.
    virtual void showToast(const QString& text) = 0;
    // The window's waiting dialog with the text; its tag for dismissByTag ("" where there is none).
    virtual QString showLoading(const QString& /*text*/) { return QString(); }
};
