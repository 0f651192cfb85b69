/*
 * The supplicant probe: asks "BSS <bssid>" and decides the access point's
 * 802.11 generation from its band and its capability elements.
 */
#include "supplicant/probe.h"

#include <stdio.h>
#include <string.h>

#include "base/nwmngr.h"
#include "base/nwmngr_log.h"

// Exported; the last successful probe's generation, 802.11a until then.
int32_t rat_type = 6;

namespace {

// Values on the access-technology scale of the cell-information record.
enum wsl_rat : int32_t {
    IMC_RAT_TYPE_802_11a = 6,
    IMC_RAT_TYPE_802_11b = 7,
    IMC_RAT_TYPE_802_11g = 8,
    IMC_RAT_TYPE_802_11n = 9,
    IMC_RAT_TYPE_802_11ac = 10,
};

enum class wsl_eid : uint8_t {
    erp = 42,
    ht_capabilities = 45,
    vht_capabilities = 191,
};

// Channel 14, the top of the 2.4 GHz band.
constexpr int32_t kTop24GhzMhz = 2484;

bool has_element(const uint8_t *ies, int32_t len, wsl_eid eid) {
    return nwmngr_wsl_find_ie(ies, len, static_cast<uint8_t>(eid)) != nullptr;
}

void decide_rat_type(int32_t freq, const uint8_t *ies, int32_t len) {
    if (freq <= kTop24GhzMhz) {
        if (has_element(ies, len, wsl_eid::ht_capabilities)) {
            NWMNGR_LOGD("rat type is IMC_RAT_TYPE_802_11n");
            rat_type = IMC_RAT_TYPE_802_11n;
        } else if (has_element(ies, len, wsl_eid::erp)) {
            NWMNGR_LOGD("rat type IMC_RAT_TYPE_802_11g");
            rat_type = IMC_RAT_TYPE_802_11g;
        } else {
            NWMNGR_LOGD("rat type IMC_RAT_TYPE_802_11b");
            rat_type = IMC_RAT_TYPE_802_11b;
        }
        return;
    }
    if (has_element(ies, len, wsl_eid::vht_capabilities)) {
        NWMNGR_LOGD("rat type is IMC_RAT_TYPE_802_11ac");
        rat_type = IMC_RAT_TYPE_802_11ac;
    } else if (has_element(ies, len, wsl_eid::ht_capabilities)) {
        NWMNGR_LOGD("rat type is IMC_RAT_TYPE_802_11n");
        rat_type = IMC_RAT_TYPE_802_11n;
    } else {
        NWMNGR_LOGD("rat type is IMC_RAT_TYPE_802_11a");
        rat_type = IMC_RAT_TYPE_802_11a;
    }
}

} // namespace

int32_t nwmngr_wsl_get_rat_type(const char *bssid) {
    char reply[4096];
    char cmd[64];
    uint8_t ie[1024];
    int32_t freq = 0;
    int32_t ie_len = 0;
    wsl_ctrl_conn_t conn;
    memset(reply, 0, sizeof(reply));
    memset(cmd, 0, sizeof(cmd));
    memset(ie, 0, sizeof(ie));
    memset(&conn, 0, sizeof(conn));

    if (bssid == nullptr) {
        NWMNGR_LOGE("wpa probe without bssid");
        return -1;
    }
    // A longer BSSID text is cut so the command keeps within 63 characters.
    snprintf(cmd, sizeof(cmd), "BSS %s", bssid);
    if (nwmngr_wsl_poll_wpa_info(cmd, static_cast<int32_t>(strlen(cmd)), reply, &conn) != 0)
        return -1; // the exchange closed whatever it opened
    nwmngr_wsl_close_wpa(&conn);

    NWMNGR_LOGD("response=%s", reply);
    if (nwmngr_wsl_parse_wpa_info(reply, &freq, ie, &ie_len) != 0)
        return -1;
    decide_rat_type(freq, ie, ie_len);
    return 0;
}
