// The ePDG agent's answer 706: the access point's MAC address, and with it
// the end of a Wi-Fi collection.
#pragma once

#include <stddef.h>

#include "cellinfo/cell_info.h"

// The BSSID text that the supplicant is asked about: always 17 characters.
inline constexpr size_t CELL_INFO_BSSID_SIZE = 64;

// Formats the six octets read from mac as "xx:xx:xx:xx:xx:xx" into bssid.
// Each octet is one or two hexadecimal digits after optional white space;
// reading stops at the first character that does not fit, and octets not
// read are 00.
void nwmngr_mac_to_bssid(const char *mac, char (&bssid)[CELL_INFO_BSSID_SIZE]);

// payload may be null; only its len bytes are read.
void nwmngr_ap_mac_answer(const void *payload, size_t len, nw_rat_cell_info_t *record);
