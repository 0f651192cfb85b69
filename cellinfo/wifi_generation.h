// The access point's 802.11 generation for a Wi-Fi collection: asks the
// supplicant "BSS <bssid>" through its client (supplicant/control_client.h)
// and decides from the band and the capability elements into the exported
// rat_type.  Its only caller is the AP MAC answer, which puts the generation
// into the cell-information record.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "cellinfo/rat_type.h"

inline constexpr size_t WSL_CMD_SIZE = 64; // "BSS <bssid>", at most 63 characters

// The setting that lets the probe tell the generations after 802.11ac apart
// (802.11ax 14, 802.11be 15): a flag property, read at every probe; off
// (unset or 0) the decision is 802.11a to ac alone.
inline constexpr const char *WSL_NEWER_GENERATIONS_PROPERTY = "persist.nwmngr.wifi_ax_be_support";

// 0 when rat_type was set (6 to 10, or 14 and 15 with the setting above on);
// -1 when the exchange or parsing failed.  rat_type is this layer's, since
// the generation is decided here and goes into this layer's record: the
// public header declares it, wifi_generation.cpp defines it and only this
// function writes it; the AP MAC answer reads it right after a probe that
// returned 0.  The name keeps the supplicant client's prefix, as the stack
// names it.
int32_t nwmngr_wsl_get_rat_type(const char *bssid);
