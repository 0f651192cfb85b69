/*
 * The Wi-Fi generation probe's result, exported: the 802.11 generation of
 * the access point it last asked the supplicant about, on the scale of the
 * cell-information record's rat_type: 6 802.11a, 7 b, 8 g, 9 n, 10 ac, and
 * 14 ax, 15 be where persist.nwmngr.wifi_ax_be_support is on.
 */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern int32_t rat_type; /* 802.11 generation of the last probe, 6 at load */

#ifdef __cplusplus
}
#endif
