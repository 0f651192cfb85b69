/*
 * Copies payloads into zeroed storage, bounded by the smaller of payload and destination size; an
 * answer record usable as it stands is returned in place.
 */
#include "cellinfo/cell_info_payload.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>

cell_info_trigger_t nwmngr_read_trigger(tafe_event_t *trigger) {
    size_t len = 0;
    const void *data = event_get_data(trigger, &len);
    int32_t words[2] = {0, 0};
    // Rounds down to whole words: 7 bytes copy 4, leaving serrial_no 0.
    if (data != nullptr)
        memcpy(words, data, std::min(len, sizeof(words)) / sizeof(words[0]) * sizeof(words[0]));
    return cell_info_trigger_t{words[0], words[1]};
}

atcmd_rsp_t *nwmngr_usable_atcmd_rsp(void *data, size_t len, atcmd_rsp_t *local) {
    auto *rsp = static_cast<atcmd_rsp_t *>(data);
    const bool whole = len >= sizeof(atcmd_rsp_t);
    const bool aligned = reinterpret_cast<uintptr_t>(data) % alignof(atcmd_rsp_t) == 0;
    // Length is tested first; on a short payload memchr could read past its end.
    if (whole && aligned && memchr(rsp->data, '\0', sizeof(rsp->data)) != nullptr)
        return rsp;

    memset(local, 0, sizeof(*local));
    memcpy(local, data, std::min(len, sizeof(*local)));
    local->data[sizeof(local->data) - 1] = '\0';
    return local;
}
