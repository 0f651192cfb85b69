#include "psreg/nwmngr_task.h"

int nwmngr_task_hdl(tafe_task_t * /*task*/, tafe_event_t *event, void * /*user_data*/) {
    if (event != nullptr)
        tafe_event_free(event);
    return 0;
}
