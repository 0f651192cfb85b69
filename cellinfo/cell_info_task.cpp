#include "cellinfo/cell_info_task.h"

#include "entity/nwmngr.h"

nw_rat_cell_info_t g_nw_rat_cell_info;

extern "C" int nwmngr_cell_info_task_hdl(tafe_task_t * /*task*/, tafe_event_t *event, void * /*user_data*/) {
    if (event != nullptr)
        tafe_event_free(event);
    return 0;
}
