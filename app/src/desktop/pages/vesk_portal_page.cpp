/*
 * Lays out the portal frame, a heading over empty space, and passes chosen IDs to the stored
 * action.
 */
#include "desktop/pages/vesk_portal_page.h"

#include <QLabel>
#include <QVBoxLayout>

VeskPortalPage::VeskPortalPage(ConnectAction connect, bool embedded, QString deviceName, QString remoteId,
                               QWidget* parent)
    : QWidget(parent), m_connect(std::move(connect)), m_embedded(embedded),
      m_deviceName(std::move(deviceName)), m_remoteId(std::move(remoteId))
{
    auto* column = new QVBoxLayout(this);
    // An embedded page goes without the heading.
    if (!m_embedded)
        column->addWidget(new QLabel(QStringLiteral("Mein Portal / Adressbuch"), this));
    column->addStretch(1);
}

void VeskPortalPage::connectTo(const QString& id) const
{
    // With an empty action the call does nothing.
    if (m_connect)
        m_connect(id);
}
