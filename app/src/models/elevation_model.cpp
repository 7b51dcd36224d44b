/*
 * Derives from the peer's reported platform and settings whether elevation may be offered.
 */
#include "models/elevation_model.h"

#include "models/peer_info.h"

void ElevationModel::onPeerInfo(const PeerInfo& pi)
{
    canElevate = pi.platform == QLatin1String("Windows") && !pi.sasEnabled;
    running = false;
}
