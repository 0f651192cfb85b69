// The cell-information record (cellinfo/cell_info.h) and the values of its status:
// which answer a collection waits for.  Its rat_type values are those of
// base/access_tech.h.
#pragma once

#include <stdint.h>

#include "base/access_tech.h"
#include "cellinfo/cell_info.h"

enum cell_info_status : int32_t {
    CELL_INFO_IDLE = 0,
    CELL_INFO_WAIT_FIRST = 1, // operator, C2K cell or AP MAC
    CELL_INFO_WAIT_REGISTRATION = 2,
    CELL_INFO_WAIT_ACCESS_TECH = 3,
};
