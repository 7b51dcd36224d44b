// The peer tabs of the window's global bundle; filled by the peer lists' own work.
#pragma once

class PeerTabModel {};
