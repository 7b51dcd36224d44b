// DialogServices of one window instance: translation and session calls through the instance's
// loaded core, options through its frame calls, links through the system's URL handler.
#pragma once

#include "common/dialog_services.h"

#include <functional>

class InstanceCore;

// Owned by its window instance; every collaborator outlives it.
class InstanceDialogServices final : public DialogServices {
public:
    struct Collaborators {
        InstanceCore& core;
        std::function<bool()> isDarkTheme;                // empty: light
        std::function<bool()> isPortForwardWindow;        // empty: no
        std::function<ConnectionCloser*()> tabController; // empty: none
    };

    explicit InstanceDialogServices(Collaborators collaborators) : m_c(std::move(collaborators)) {}

    QString translate(const QString& text) override;
    bool isDarkTheme() override { return m_c.isDarkTheme && m_c.isDarkTheme(); }
    bool isPortForwardWindow() override { return m_c.isPortForwardWindow && m_c.isPortForwardWindow(); }
    QString getLocalFlutterOption(const QString& key) override;
    QCoro::Task<> setLocalFlutterOption(QString key, QString value) override;
    QString getBuildinOption(const QString& key) override;
    QCoro::Task<> sessionSetCommon(QUuid sessionId, QString key, QString value) override;
    QCoro::Task<std::optional<QString>> sessionGetFlutterOption(QUuid sessionId, QString key) override;
    QCoro::Task<> sessionCtrlAltDel(QUuid sessionId) override;
    QCoro::Task<> sessionLockScreen(QUuid sessionId) override;
    QCoro::Task<bool> isPresetPassword() override;
    QCoro::Task<> shouldBeBlocked(Observable<bool>& block, QObject* context,
                                  std::function<QCoro::Task<bool>()> check) override;
    void openUrl(const QUrl& url) override;
    ConnectionCloser* connectionCloser() override
    {
        return m_c.tabController ? m_c.tabController() : nullptr;
    }

private:
    Collaborators m_c;
};
