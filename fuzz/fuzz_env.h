// What every fuzz target sets up once, and the device profiles a target can
// pick from its input.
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
