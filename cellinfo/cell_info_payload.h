// Reading the payloads that reach the cell-information task.  The task does
// not test payload lengths, so these never read past what a peer sent:
// missing bytes read as zero.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "atcmd/atcmd_wire.h"
#include "base/tafe.h"

// The trigger's two words; a word the payload does not hold whole is 0.
struct cell_info_trigger_t {
    int32_t rat_type;
    int32_t serrial_no;
};
cell_info_trigger_t nwmngr_read_trigger(tafe_event_t *trigger);

// The answer record at data, when it is whole, aligned and its text ends
// inside its field; otherwise a copy of it in *local, zero-filled beyond
// the len bytes given and with its text cut to the field.
atcmd_rsp_t *nwmngr_usable_atcmd_rsp(void *data, size_t len, atcmd_rsp_t *local);
