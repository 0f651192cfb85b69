/*
 * The library's exported interface, the one header a host includes: the
 * entity's entry points and descriptor here, and what each layer below
 * exports in its own header (the private block and the code table, the
 * cell-information record and task, the probe's result, the operator id).
 * Everything here is C, for any host.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "base/operator_id.h"
#include "base/tafe.h"
#include "cellinfo/cell_info.h"
#include "cellinfo/rat_type.h"
#include "psreg/ps_reg.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Host-owned descriptor; the entity writes id and priv only. */
typedef struct nwmngr_entity {
    int32_t id;
    void *priv;
} nwmngr_entity_t;

/* Sets id 15 and priv, starts both tasks; the descriptor, or null when the
 * private block cannot be allocated. */
nwmngr_entity_t *nwmngr_entity_init(nwmngr_entity_t *entity, void *arg);
/* Stops both tasks, frees the block, sets id 0; the descriptor. */
nwmngr_entity_t *nwmngr_entity_exit(nwmngr_entity_t *entity);
/* Logs the version and the build time. */
void nwmngr_entity_version(void);

#ifdef __cplusplus
}

static_assert(sizeof(nwmngr_entity_t) == 16, "descriptor layout");
static_assert(offsetof(nwmngr_entity_t, id) == 0, "id at 0");
static_assert(offsetof(nwmngr_entity_t, priv) == 8, "priv at 8");
#endif
