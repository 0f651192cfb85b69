// What every fuzz target sets up once, and the device profiles a target can
// pick from its input, and the check every input of a task-driving target
// ends with.
#pragma once

#include <cstdint>

// Quiet log unless NWMNGR_FUZZ_LOG=1 (lines are still formatted, so a bad
// format argument shows), and
// a private, empty directory for the supplicant's sockets.
void nwmngr_fuzz_env_init();

// One of a few property sets: ePDG on or off, a Wi-Fi-calling operator or
// not, the operator from each of the three properties.  Forgets the cached
// ePDG flag so the new set takes effect.
void nwmngr_fuzz_set_profile(uint8_t selector);
// Selector bits that also turn on persist.nwmngr.c5greg_support and
// persist.nwmngr.wifi_ax_be_support.
inline constexpr uint8_t kFuzz5gsBit = 0x80;
inline constexpr uint8_t kFuzzWifiGenerationsBit = 0x40;

// The framework's event counts when an input starts.
struct NwmngrFuzzEventCounts {
    long live;
    long bad_frees;
};
NwmngrFuzzEventCounts nwmngr_fuzz_event_counts();
// Null when every event made since `before` was freed exactly once, else
// what went wrong.  Call it once the tasks have come to rest.
const char *nwmngr_fuzz_event_fault(const NwmngrFuzzEventCounts &before);
