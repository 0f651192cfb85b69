// Walks a run of IEEE 802.11 elements: one identifier byte, one length byte,
// then that many bytes of information.
#include "base/nwmngr_log.h"
#include "supplicant/probe.h"

const uint8_t *nwmngr_wsl_find_ie(const uint8_t *ies, int32_t len, uint8_t eid) {
    if (ies == nullptr)
        return nullptr;
    int32_t pos = 0;
    while (len - pos >= 2) {
        uint8_t id = ies[pos];
        int32_t info_len = ies[pos + 1];
        // A damaged or cut element ends the search: past it nothing can be
        // trusted to start on an element boundary.
        if (info_len + 2 > len - pos)
            break;
        if (id == eid) {
            NWMNGR_LOGD("find eid = %d", eid);
            return ies + pos;
        }
        pos += info_len + 2;
    }
    NWMNGR_LOGD("not find eid = %d", eid);
    return nullptr;
}
