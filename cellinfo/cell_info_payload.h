// Reading the trigger (808) that reaches the cell-information task; its AT
// answers are read by atcmd/atcmd_codec.h.  The task does not test payload
// lengths, so this never reads past what a peer sent.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "base/tafe.h"

// The trigger's two words; a word the payload does not hold whole is 0.
struct cell_info_trigger_t {
    int32_t rat_type;
    int32_t serrial_no;
};
cell_info_trigger_t nwmngr_read_trigger(tafe_event_t *trigger);
