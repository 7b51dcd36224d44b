// Elevation request state of one session: the member the peer information calls.
#pragma once

#include "models/pending_handler_log.h"

class PeerInfo;

class ElevationModel {
public:
    bool showRequestMenu() const { return m_showRequestMenu; }
    bool showOnUac() const { return m_showOnUac; }
    void onPeerInfo(const PeerInfo& /*pi*/) { logPendingHandler("ElevationModel", "onPeerInfo"); }

private:
    bool m_showRequestMenu = false;
    bool m_showOnUac = false;
};
