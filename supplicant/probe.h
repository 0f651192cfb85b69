// Client of the Wi-Fi supplicant's control socket: asks "BSS <bssid>" and
// decides the access point's 802.11 generation into the exported rat_type.
// Its only caller is the cell-information task's AP MAC answer.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "supplicant/rat_type.h"

// The probe's buffers; each lives for one call.
inline constexpr size_t WSL_CMD_SIZE = 64;     // "BSS <bssid>", at most 63 characters
inline constexpr size_t WSL_REPLY_SIZE = 4096; // one reply, at most 4095 bytes and a zero
inline constexpr size_t WSL_IE_SIZE = 1024;    // information elements decoded from the reply

// The setting that lets the probe tell the generations after 802.11ac apart
// (802.11ax 14, 802.11be 15): a flag property, read at every probe; off
// (unset or 0) the decision is 802.11a to ac alone.
inline constexpr const char *WSL_NEWER_GENERATIONS_PROPERTY = "persist.nwmngr.wifi_ax_be_support";

struct wsl_ctrl_conn_t {
    int32_t fd;
    int32_t state; // 1 while connected
};

// 0 when rat_type was set (6 to 10, or 14 and 15 with the setting above on);
// -1 when the exchange or parsing failed.  rat_type is this layer's, since
// the generation is decided here: the public header declares it, probe.cpp
// defines it and only this function writes it; the cell-information task,
// above, reads it right after a probe that returned 0.
int32_t nwmngr_wsl_get_rat_type(const char *bssid);

// 0 when connected (also when it already was); -1, not connected, nothing open.
int32_t nwmngr_wsl_connect_wpa(wsl_ctrl_conn_t *conn);
void nwmngr_wsl_close_wpa(wsl_ctrl_conn_t *conn);
// Sends cmd and copies one reply into reply (zero-filled by the caller);
// 0 with the connection open, or -1 with it closed.
int32_t nwmngr_wsl_poll_wpa_info(const char *cmd, int32_t cmd_len, char reply[WSL_REPLY_SIZE],
                                 wsl_ctrl_conn_t *conn);
// 0 when "freq=" and "ie=" were found.
int32_t nwmngr_wsl_parse_wpa_info(const char *reply, int32_t *freq, uint8_t ie[WSL_IE_SIZE],
                                  int32_t *ie_len);
// The first element with identifier eid within ies[0..len), or null.
const uint8_t *nwmngr_wsl_find_ie(const uint8_t *ies, int32_t len, uint8_t eid);
// The first extension element (identifier 255) whose extension identifier
// is ext_id within ies[0..len), or null; the same walk as above.
const uint8_t *nwmngr_wsl_find_ext_ie(const uint8_t *ies, int32_t len, uint8_t ext_id);
