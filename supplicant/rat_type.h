/*
 * The supplicant probe's result, exported: the 802.11 generation of the
 * access point it last asked about, on the scale of base/access_tech.h.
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
