#include "psreg/urc.h"

extern "C" void nw_register_urc(tafe_task_t * /*task*/, uint32_t /*event_id*/) {}
