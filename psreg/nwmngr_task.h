// The main task's handler (task 801).
#pragma once

#include "base/tafe.h"

// Handles one event and frees it; always 0.  user_data is the private block.
int nwmngr_task_hdl(tafe_task_t *task, tafe_event_t *event, void *user_data);
