// The window's search text, sort key, card layout and hide-user-name switch of the peer lists.
#pragma once

#include "common/observable.h"
#include "models/peer_ui_type.h"

#include <QString>

#include <optional>

class PeerCoreCalls;

// One per window, owned by its global bundle; UI thread only.
class PeerViewSettings {
public:
    static constexpr const char* kSortOption = "peer-sorting";
    static constexpr const char* kUiTypeOption = "peer-card-ui-type";

    explicit PeerViewSettings(PeerCoreCalls* core = nullptr) : m_core(core) {}

    Observable<QString> peerSearchText{QString()};
    Observable<PeerUiType> peerCardUiType{PeerUiType::grid};

    // Read from "peer-sorting" on first use ("" when unset).
    Observable<QString>& peerSort();
    // "peer-card-ui-type": "" changes nothing, "0" grid, "1" tile, any other whole number list.
    void loadPeerCardUiType();
    // "hide-username-on-card" is "Y"; read once, on the first call.
    bool hideUserName();

private:
    PeerCoreCalls* m_core; // not owned; may be null
    std::optional<Observable<QString>> m_peerSort;
    std::optional<bool> m_hideUserName;
};
