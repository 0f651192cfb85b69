// Client of the Wi-Fi supplicant's control socket: the connection, one
// command and its reply, the "BSS <bssid>" reply's frequency and
// information elements, and the walk over those elements.  It asks and
// reads; what the answer means (the access point's 802.11 generation) is
// decided in the cell-information layer, cellinfo/wifi_generation.h.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The buffers of one exchange; each lives for one call.
inline constexpr size_t WSL_REPLY_SIZE = 4096; // one reply, at most 4095 bytes and a zero
inline constexpr size_t WSL_IE_SIZE = 1024;    // information elements decoded from the reply

struct wsl_ctrl_conn_t {
    int32_t fd;
    int32_t state; // 1 while connected
};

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
