// The library's entry points: bring the entity's two tasks up and down.
#include <iterator>

#include "base/nwmngr.h"
#include "base/nwmngr_ids.h"
#include "base/nwmngr_log.h"
#include "cellinfo/trigger_tokens.h"
#include "entity/priv_alloc.h"
#include "psreg/nwmngr_task.h"

namespace {

constexpr const char *kNwmngrVersion = "1.0.151020";

// The order in which the main task subscribes its events.
constexpr uint32_t kMainTaskEvents[] = {
    EVENT_NWMNGR_GET_PS_REG_STATE, EVENT_NWMNGR_SET_PS_REG_STATE_MODE,
    EVENT_WIFI_STATE_IND,          EVENT_NWMNGR_URC,
    EVENT_RU_NM_CGREG_REQ,         EVENT_NWMNGR_SET_DATA_STATE,
};
constexpr uint32_t kCellInfoTaskEvents[] = {
    EVENT_NWMNGR_TRIGGER_GET_CELL_INFO,
    EVENT_NWMNGR_GET_CELL_INFO,
};

void start_task(tafe_task_t *task, int32_t entity_id, int32_t task_id, const uint32_t *events,
                size_t n_events, tafe_task_hdl_t hdl, nwmngr_priv_t *priv, bool register_urc) {
    tafe_task_init(task, entity_id, task_id);
    for (size_t i = 0; i < n_events; i++)
        tafe_task_subscribe_event(task, events[i]);
    if (register_urc)
        nw_register_urc(task, EVENT_NWMNGR_URC);
    if (task->set_hdl != nullptr)
        task->set_hdl(task, hdl, priv);
}

} // namespace

extern "C" nwmngr_entity_t *nwmngr_entity_init(nwmngr_entity_t *entity, void * /*arg*/) {
    if (entity != nullptr)
        entity->id = ENTITY_ID_NWMNGR;

    nwmngr_priv_t *priv = nwmngr_priv_alloc();
    if (priv == nullptr) {
        NWMNGR_LOGE("can't allocate the memory");
        return nullptr;
    }
    if (entity != nullptr)
        entity->priv = priv;

    // Set before either task exists, so every handler call sees them.
    priv->ps_reg_mode = 2;
    priv->wifi_state = 0;
    priv->data_state = 0;
    priv->ps_state = -1;

    const int32_t entity_id = entity != nullptr ? entity->id : 0;
    start_task(&priv->task, entity_id, TASK_ID_NWMNGR, kMainTaskEvents, std::size(kMainTaskEvents),
               nwmngr_task_hdl, priv, true);
    start_task(&priv->cell_info_task, entity_id, TASK_ID_NWMNGR_CELL_INFO, kCellInfoTaskEvents,
               std::size(kCellInfoTaskEvents), nwmngr_cell_info_task_hdl, priv, false);
    return entity;
}

extern "C" nwmngr_entity_t *nwmngr_entity_exit(nwmngr_entity_t *entity) {
    if (entity == nullptr)
        return nullptr;
    auto *priv = static_cast<nwmngr_priv_t *>(entity->priv);
    if (priv != nullptr) {
        tafe_task_exit(&priv->task);
        // Collections whose answer never came still hold their trigger
        // events; once the handler is stopped nothing else will free them.
        if (tafe_task_exit(&priv->cell_info_task) == 0)
            nwmngr_token_release_all();
        nwmngr_priv_free(priv);
    }
    // Cleared so that a second exit finds no block and touches nothing freed.
    entity->priv = nullptr;
    entity->id = 0;
    return entity;
}

extern "C" void nwmngr_entity_version(void) {
    NWMNGR_LOGD("NWMNGR Version : %s", kNwmngrVersion);
    NWMNGR_LOGD("NWMNGR Build Time : %s %s", __DATE__, __TIME__);
}
