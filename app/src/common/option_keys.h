// Option keys the application reads or writes directly, each beside its default.
#pragma once

namespace OptionKey {

// Keys whose boolean reading and writing follow their own rule (true only for "Y").
inline constexpr auto kStopService = "stop-service";            // global; unset reads false
inline constexpr auto kDirectServer = "direct-server";          // global; unset reads false
inline constexpr auto kForceAlwaysRelay = "force-always-relay"; // global and per peer; unset reads false

// "enable-" keys that store "Y"/"N" in every build.
inline constexpr auto kEnableUdpPunch = "enable-udp-punch";   // global; unset reads true
inline constexpr auto kEnableIpv6Punch = "enable-ipv6-punch"; // global; unset reads true

// Local: the core performs web requests unless this is "N" (nothing in the app writes it).
inline constexpr auto kEnableHttpThroughCore = "enable-http-through-core"; // unset reads true
// Local: bearer token of the signed-in account, "" when signed out.
inline constexpr auto kAccessToken = "access_token";

// Global: IP whitelist, "" or "," when empty (the custom-client default is ",").
inline constexpr auto kWhitelist = "whitelist";
// Global: "view", "full" or another word; custom-client default "custom".
inline constexpr auto kAccessMode = "access-mode";
inline constexpr auto kAllowRemoteConfigModification =
    "allow-remote-config-modification"; // unset reads false

// Global server settings, "" when unset.
inline constexpr auto kCustomRendezvousServer = "custom-rendezvous-server";
inline constexpr auto kRelayServer = "relay-server";
inline constexpr auto kApiServer = "api-server";
inline constexpr auto kKey = "key";

// Per peer: unset reads false.
inline constexpr auto kAllowWaylandKeyboard = "allow-wayland-keyboard";

// Built-in (read only), "Y" turns the restriction on.
inline constexpr auto kDisableUnlockPin = "disable-unlock-pin";
inline constexpr auto kDisableChangeId = "disable-change-id";
inline constexpr auto kDisableChangePermanentPassword = "disable-change-permanent-password";

} // namespace OptionKey

namespace CommonKey {
// Answers "true", "false" or anything else (then the access mode decides).
inline constexpr auto kIsRemoteModifyEnabledByControlPermissions =
    "is-remote-modify-enabled-by-control-permissions";
} // namespace CommonKey
