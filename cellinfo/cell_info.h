/*
 * What the cell-information layer exports: its record, the last
 * collection's copy of it, and the task's handler.  Part of the library's
 * interface (entity/nwmngr.h).
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "base/tafe.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The cell-information record: payload of event 810, and g_nw_rat_cell_info. */
typedef struct nw_rat_cell_info {
    int32_t status;     /* 0 idle or done; 1, 2, 3: the answer awaited */
    int32_t rat_type;   /* requested network while running, result when done */
    int32_t serrial_no; /* the trigger's serial number */
    char plmn[8];
    char lac[8];
    char ci[12];
    uint8_t reserved[65];
    char c2k_field1[8];
    char c2k_field2[8];
    char c2k_field3[4];
    char c2k_field4[8];
    char c2k_field5[36];
    char c2k_field6[4];
    char c2k_field7[8];
    char ap_mac[67];
} nw_rat_cell_info_t;

/* The cell-information task's handler; always 0. */
int nwmngr_cell_info_task_hdl(tafe_task_t *task, tafe_event_t *event, void *user_data);

extern nw_rat_cell_info_t g_nw_rat_cell_info; /* the last collection's record */

#ifdef __cplusplus
}

static_assert(sizeof(nw_rat_cell_info_t) == 248, "cell-information record is 248 bytes");
static_assert(offsetof(nw_rat_cell_info_t, status) == 0);
static_assert(offsetof(nw_rat_cell_info_t, rat_type) == 4);
static_assert(offsetof(nw_rat_cell_info_t, serrial_no) == 8);
static_assert(offsetof(nw_rat_cell_info_t, plmn) == 12);
static_assert(offsetof(nw_rat_cell_info_t, lac) == 20);
static_assert(offsetof(nw_rat_cell_info_t, ci) == 28);
static_assert(offsetof(nw_rat_cell_info_t, reserved) == 40);
static_assert(offsetof(nw_rat_cell_info_t, c2k_field1) == 105);
static_assert(offsetof(nw_rat_cell_info_t, c2k_field2) == 113);
static_assert(offsetof(nw_rat_cell_info_t, c2k_field3) == 121);
static_assert(offsetof(nw_rat_cell_info_t, c2k_field4) == 125);
static_assert(offsetof(nw_rat_cell_info_t, c2k_field5) == 133);
static_assert(offsetof(nw_rat_cell_info_t, c2k_field6) == 169);
static_assert(offsetof(nw_rat_cell_info_t, c2k_field7) == 173);
static_assert(offsetof(nw_rat_cell_info_t, ap_mac) == 181);
#endif
