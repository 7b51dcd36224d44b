// The peer tabs by index.
#pragma once

enum class PeerTabIndex { recent, fav, lan, ab, group };
