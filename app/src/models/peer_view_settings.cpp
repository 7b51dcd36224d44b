/*
 * Fetches the view options from the core on demand: the sort key and the user-name switch are kept
 * after their first read, while the card layout is read again on each load call.
 */
#include "models/peer_view_settings.h"

#include "models/peer_core_calls.h"

Observable<QString>& PeerViewSettings::peerSort()
{
    if (!m_peerSort)
        m_peerSort.emplace(m_core ? m_core->getLocalFlutterOption(QString::fromLatin1(kSortOption))
                                  : QString());
    return *m_peerSort;
}

void PeerViewSettings::loadPeerCardUiType()
{
    if (!m_core)
        return;
    const QString text = m_core->getLocalFlutterOption(QString::fromLatin1(kUiTypeOption));
    if (text.isEmpty())
        return;
    bool ok = false;
    const qlonglong index = text.toLongLong(&ok, 10);
    // Text that is not a whole number, such as "1.5", leaves the layout as it was.
    if (!ok)
        return;
    peerCardUiType.set(index == 0 ? PeerUiType::grid : index == 1 ? PeerUiType::tile : PeerUiType::list);
}

bool PeerViewSettings::hideUserName()
{
    if (!m_hideUserName)
        m_hideUserName =
            m_core && m_core->mainGetBuildinOption(QStringLiteral("hide-username-on-card")) == "Y";
    return *m_hideUserName;
}
