// The access-technology scale of the cell-information record's rat_type
// (nw_rat_cell_info_t).  The cell-information task and its Wi-Fi generation
// probe share it: the probe's result, the exported rat_type, is a value on it.
#pragma once

#include <stdint.h>

enum nwmngr_access_tech : int32_t {
    // The access network a collection is asked for; 3 is also a C2K result.
    CELL_INFO_RAT_3GPP = 1,
    CELL_INFO_RAT_WIFI = 2,
    CELL_INFO_RAT_C2K = 3,
    // Wi-Fi without a generation, then the 802.11 generations the
    // supplicant probe tells apart.
    CELL_INFO_RAT_802_11 = 5,
    IMC_RAT_TYPE_802_11a,
    IMC_RAT_TYPE_802_11b,
    IMC_RAT_TYPE_802_11g,
    IMC_RAT_TYPE_802_11n,
    IMC_RAT_TYPE_802_11ac,
    // C2K access technology 1, 2, 3 as 11, 12, 13.
    CELL_INFO_RAT_C2K_1,
    // The generations after 802.11ac, past the C2K values; the probe tells
    // them apart only on a device that asks for it
    // (WSL_NEWER_GENERATIONS_PROPERTY in cellinfo/wifi_generation.h).
    IMC_RAT_TYPE_802_11ax = 14,
    IMC_RAT_TYPE_802_11be,
};
static_assert(IMC_RAT_TYPE_802_11a == 6 && IMC_RAT_TYPE_802_11ac == 10);
static_assert(CELL_INFO_RAT_C2K_1 == 11);
static_assert(IMC_RAT_TYPE_802_11ax == 14 && IMC_RAT_TYPE_802_11be == 15);
