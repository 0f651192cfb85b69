#include "cellinfo/ap_mac_answer.h"

#include <ctype.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string_view>

#include "base/event_payload.h"
#include "base/hex_digit.h"
#include "base/nwmngr_log.h"
#include "base/operator_id.h"
#include "base/relaxed_word.h"
#include "base/text_field.h"
#include "cellinfo/cell_info_record.h"
#include "cellinfo/wifi_generation.h"

namespace {

constexpr int32_t kOpidPlain80211 = 112; // the operator whose Wi-Fi generation is not asked

} // namespace

void nwmngr_mac_to_bssid(const char *mac, char (&bssid)[CELL_INFO_BSSID_SIZE]) {
    unsigned octets[6] = {};
    const char *p = mac;
    for (unsigned &octet : octets) {
        while (isspace(static_cast<unsigned char>(*p)) != 0)
            ++p;
        int digits = 0;
        for (int v; digits < 2 && (v = hex_digit_value(*p)) >= 0; ++digits, ++p)
            octet = octet * 16 + static_cast<unsigned>(v);
        if (digits == 0)
            break;
    }
    memset(bssid, 0, sizeof(bssid));
    snprintf(bssid, sizeof(bssid), "%02x:%02x:%02x:%02x:%02x:%02x", octets[0], octets[1], octets[2],
             octets[3], octets[4], octets[5]);
}

void nwmngr_ap_mac_answer(const void *payload, size_t len, nw_rat_cell_info_t *record) {
    const std::string_view text = event_payload{payload, len}.text();
    nwmngr_set_text_field(record->ap_mac, text);
    // Only the payload's own bytes: it need not end in a zero.
    NWMNGR_LOGD("EVENT_EPDGA_QUERY_AP_MAC_RSP ap_mac: %.*s \n",
                static_cast<int>(std::min<size_t>(text.size(), INT_MAX)),
                text.data() != nullptr ? text.data() : "");

    char bssid[CELL_INFO_BSSID_SIZE];
    nwmngr_mac_to_bssid(record->ap_mac, bssid);

    // Only a Wi-Fi collection that waits for this answer ends with it; a late
    // or repeated answer leaves a finished result as it is.
    if (record->status != CELL_INFO_WAIT_FIRST || record->rat_type != CELL_INFO_RAT_WIFI)
        return;

    const int32_t opid = nwmngr_load_relaxed(&g_opid);
    NWMNGR_LOGD("opid is %d\n", opid);
    if (opid == kOpidPlain80211) {
        NWMNGR_LOGD("for op112, using 802.11\n");
        record->rat_type = CELL_INFO_RAT_802_11;
    } else {
        // 802.11a stands when the probe fails.
        record->rat_type = IMC_RAT_TYPE_802_11a;
        if (nwmngr_wsl_get_rat_type(bssid) == 0)
            record->rat_type = rat_type;
    }
    record->status = CELL_INFO_IDLE;
}
