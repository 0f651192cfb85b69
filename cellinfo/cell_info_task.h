// The cell-information task (802); its handler is exported, see cellinfo/cell_info.h.
#pragma once

#include "atcmd/atcmd_wire.h"
#include "base/event_ptr.h"
#include "base/tafe.h"
#include "cellinfo/trigger_tokens.h"

// Starts a collection with the trigger event it is given.
void nwmngr_trigger_get_cell_info(tafe_task_t *task, event_ptr trigger);
// Hands an AT answer to the collection whose outstanding command it answers.
void nwmngr_process_atcmd_resp(tafe_task_t *task, atcmd_rsp_t *rsp);
// Advances the collection by one answer; slot holds the trigger event that
// the answer brought back, and it travels on or ends here.
void nwmngr_atcmd_resp_get_cell_info(tafe_task_t *task, atcmd_rsp_t *rsp, cell_info_token_t *slot);

// Frees the trigger events still out with a command and clears the record,
// as at load.  Only while the task's handler cannot run: before the entity
// starts and after it has exited (for tests and the host tool).
void nwmngr_cell_info_reset(void);
