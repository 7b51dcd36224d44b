#include "models/group_model.h"

GroupModel::GroupModel(const Peers::Registrar& registrar, std::function<void(const QString&)> fire)
    : m_fire(std::move(fire))
{
    const Peers::Registrar none = [](const QString&, const QString&, GlobalEventHandler) { return true; };
    m_peersModel = std::make_unique<Peers>(QStringLiteral("group peer"), QStringLiteral("load_group_peers"),
                                           registrar ? registrar : none, [this] { return m_peers; });
}

void GroupModel::setPeers(PeerList peers)
{
    *m_peers = std::move(peers);
    m_listeners.notify();
    if (m_fire)
        m_fire(QStringLiteral("load_group_peers"));
}
