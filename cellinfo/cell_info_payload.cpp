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
