/* The cell-information task (802); its handler is exported, see entity/nwmngr.h. */
#pragma once

#include "atcmd/atcmd_wire.h"
#include "entity/tafe.h"

void nwmngr_trigger_get_cell_info(tafe_task_t *task, tafe_event_t *trigger);
void nwmngr_process_atcmd_resp(tafe_task_t *task, atcmd_rsp_t *rsp);
void nwmngr_atcmd_resp_get_cell_info(tafe_task_t *task, atcmd_rsp_t *rsp);
