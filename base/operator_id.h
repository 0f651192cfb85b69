/*
 * The operator id, exported: the main task's operator look-up (psreg/)
 * writes it, the cell-information task (cellinfo/) reads it, and a host may
 * read it too.  Both tasks include it from here, the one layer they share,
 * so the link between them is one the include rule sees.  Written and read
 * whole, without a lock.
 */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern int32_t g_opid; /* operator id of the last lookup, -1 if none */

#ifdef __cplusplus
}
#endif
