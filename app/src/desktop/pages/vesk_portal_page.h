// The maker's portal page: so far only its frame.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

// Owned by whoever shows it. The arguments are kept for the portal area that fills the page.
class VeskPortalPage : public QWidget {
    Q_OBJECT
public:
    using ConnectAction = std::function<void(const QString& id)>;

    VeskPortalPage(ConnectAction connect, bool embedded, QString deviceName = {}, QString remoteId = {},
                   QWidget* parent = nullptr);

    bool embedded() const { return m_embedded; }
    // The connect action, called with an ID chosen on the page.
    void connectTo(const QString& id) const;

private:
    ConnectAction m_connect;
    bool m_embedded;
    QString m_deviceName;
    QString m_remoteId;
};
