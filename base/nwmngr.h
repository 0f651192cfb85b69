/*
 * The library's exported interface: the entity's entry points, its private
 * block, and the exported globals.  Everything here is C, for any host.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "base/tafe.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Host-owned descriptor; the entity writes id and priv only. */
typedef struct nwmngr_entity {
    int32_t id;
    void *priv;
} nwmngr_entity_t;

/* The entity's private block; a host or a test may read the state words. */
typedef struct nwmngr_priv {
    tafe_task_t task;           /* main task, 801 */
    tafe_task_t cell_info_task; /* cell-information task, 802 */
    int32_t ps_reg_mode;        /* report mode last set at the modem: 1, 2 or 3 */
    int32_t wifi_state;         /* 1 while Wi-Fi is connected */
    int32_t ps_state;           /* last registration status; -1 before the first code */
    int32_t data_state;         /* 1 while mobile data is on */
} nwmngr_priv_t;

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

/* Sets id 15 and priv, starts both tasks; the descriptor, or null when the
 * private block cannot be allocated. */
nwmngr_entity_t *nwmngr_entity_init(nwmngr_entity_t *entity, void *arg);
/* Stops both tasks, frees the block, sets id 0; the descriptor. */
nwmngr_entity_t *nwmngr_entity_exit(nwmngr_entity_t *entity);
/* Logs the version and the build time. */
void nwmngr_entity_version(void);

/* The ePDG property's value, read once; nonzero means supported. */
int32_t nwmngr_is_epdg_support(void);

/* Row index of the default code table: 0 with prefix and flag, or -1. */
int32_t nw_get_default_urc_prefix(int32_t index, char *prefix_out, uint32_t *flag_out);
/* Subscribes every row's prefix for delivery to task as event_id. */
void nw_register_urc(tafe_task_t *task, uint32_t event_id);

/* The cell-information task's handler; always 0. */
int nwmngr_cell_info_task_hdl(tafe_task_t *task, tafe_event_t *event, void *user_data);

extern int32_t g_opid;                        /* operator id of the last lookup, -1 if none */
extern nw_rat_cell_info_t g_nw_rat_cell_info; /* the last collection's record */
extern int32_t rat_type;                      /* 802.11 generation of the last probe, 6 at load */

#ifdef __cplusplus
}

static_assert(sizeof(nwmngr_entity_t) == 16, "descriptor layout");
static_assert(offsetof(nwmngr_entity_t, id) == 0, "id at 0");
static_assert(offsetof(nwmngr_entity_t, priv) == 8, "priv at 8");

static_assert(sizeof(nwmngr_priv_t) == 48, "private block layout");
static_assert(offsetof(nwmngr_priv_t, task) == 0, "task at 0");
static_assert(offsetof(nwmngr_priv_t, cell_info_task) == 16, "cell_info_task at 16");
static_assert(offsetof(nwmngr_priv_t, ps_reg_mode) == 32, "ps_reg_mode at 32");
static_assert(offsetof(nwmngr_priv_t, wifi_state) == 36, "wifi_state at 36");
static_assert(offsetof(nwmngr_priv_t, ps_state) == 40, "ps_state at 40");
static_assert(offsetof(nwmngr_priv_t, data_state) == 44, "data_state at 44");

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
