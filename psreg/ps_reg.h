/*
 * What the main task's layer exports: the entity's private block, whose
 * state words the main task keeps, the ePDG flag and the default code
 * table.  Part of the library's interface (entity/nwmngr.h).
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "base/tafe.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The entity's private block; a host or a test may read the state words. */
typedef struct nwmngr_priv {
    tafe_task_t task;           /* main task, 801 */
    tafe_task_t cell_info_task; /* cell-information task, 802 */
    int32_t ps_reg_mode;        /* report mode last set at the modem: 1, 2 or 3 */
    int32_t wifi_state;         /* 1 while Wi-Fi is connected */
    int32_t ps_state;           /* last registration status; -1 before the first code */
    int32_t data_state;         /* 1 while mobile data is on */
} nwmngr_priv_t;

/* The ePDG property's value, read once; nonzero means supported. */
int32_t nwmngr_is_epdg_support(void);

/* Row index of the default code table: 0 with prefix and flag, or -1. */
int32_t nw_get_default_urc_prefix(int32_t index, char *prefix_out, uint32_t *flag_out);
/* Subscribes every row's prefix for delivery to task as event_id. */
void nw_register_urc(tafe_task_t *task, uint32_t event_id);

#ifdef __cplusplus
}

static_assert(sizeof(nwmngr_priv_t) == 48, "private block layout");
static_assert(offsetof(nwmngr_priv_t, task) == 0, "task at 0");
static_assert(offsetof(nwmngr_priv_t, cell_info_task) == 16, "cell_info_task at 16");
static_assert(offsetof(nwmngr_priv_t, ps_reg_mode) == 32, "ps_reg_mode at 32");
static_assert(offsetof(nwmngr_priv_t, wifi_state) == 36, "wifi_state at 36");
static_assert(offsetof(nwmngr_priv_t, ps_state) == 40, "ps_state at 40");
static_assert(offsetof(nwmngr_priv_t, data_state) == 44, "data_state at 44");
#endif
