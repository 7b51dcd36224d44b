// Whether the user may ask the peer of one session for elevated rights.
#pragma once

class PeerInfo;

// Owned by its FFI; never notifies. UI thread only.
class ElevationModel {
public:
    bool running = false;    // the peer's portable service runs
    bool canElevate = false; // the peer may be asked for elevation

    // A "Windows" peer without its secure attention sequence can be asked; the service counts as stopped.
    void onPeerInfo(const PeerInfo& pi);
};
