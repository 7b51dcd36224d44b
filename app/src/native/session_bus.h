// Whether this desktop has a D-Bus session bus to reach.
#pragma once

// Asking Qt for the session bus starts its D-Bus thread for the rest of the process, bus or not;
// without an address or the user's bus socket there is nothing it could reach, so callers skip it.
bool sessionBusAvailable();
