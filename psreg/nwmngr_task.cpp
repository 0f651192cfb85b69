// The main task's handler (task 801): hands each event to its case, then
// frees it, whatever the case did.
#include "psreg/nwmngr_task.h"

#include <optional>

#include "atcmd/atcmd_codec.h"
#include "atcmd/atcmd_wire.h"
#include "base/event_ptr.h"
#include "base/nwmngr_ids.h"
#include "base/nwmngr_log.h"
#include "base/text_field.h"
#include "psreg/task_requests.h"
#include "psreg/urc.h"

void nwmngr_handle_urc_event(tafe_task_t *task, nwmngr_priv_t *priv, tafe_event_t *event) {
    size_t len = 0;
    const void *data = event_get_data(event, &len);
    const std::optional<atcmd_urc_view_t> urc = nwmngr_urc_from_payload(data, len);
    if (!urc) {
        NWMNGR_LOGE("Can't get the urc, data = %p, len = %zu", data, len);
        return;
    }
    // The handlers take a zero-terminated text, which the payload need not
    // hold: a copy always ends it.
    char text[ATCMD_URC_TEXT_MAX];
    nwmngr_copy_text(text, sizeof(text), urc->text);
    nw_handle_default_urc(task, priv, text, urc->mode, urc->seq, event);
}

namespace {

using request_handler = void (*)(tafe_task_t *task, nwmngr_priv_t *priv, tafe_event_t *event);

struct request_case {
    uint32_t event_id;
    request_handler handle;
};

constexpr request_case kRequestCases[] = {
    {EVENT_NWMNGR_URC, nwmngr_handle_urc_event},
    {EVENT_WIFI_STATE_IND, nwmngr_handle_wifi_state},
    {EVENT_RU_NM_CGREG_REQ, nwmngr_handle_ru_cgreg},
    {EVENT_NWMNGR_SET_PS_REG_STATE_MODE, nwmngr_handle_set_ps_reg_mode},
    {EVENT_NWMNGR_GET_PS_REG_STATE, nwmngr_handle_get_ps_reg_state},
    {EVENT_NWMNGR_SET_DATA_STATE, nwmngr_handle_data_state},
};

request_handler find_handler(uint32_t event_id) {
    for (const request_case &c : kRequestCases) {
        if (c.event_id == event_id)
            return c.handle;
    }
    return nullptr;
}

} // namespace

int nwmngr_task_hdl(tafe_task_t *task, tafe_event_t *event, void *user_data) {
    if (event == nullptr)
        return 0;
    // The handler's to free on every way out; the cases only read it.
    const event_ptr received(event);
    const uint32_t event_id = event_get_id(event);
    NWMNGR_LOGD("nwmngr_task_hdl(), receive event = %d", static_cast<int>(event_id));

    auto *priv = static_cast<nwmngr_priv_t *>(user_data);
    if (priv == nullptr) {
        NWMNGR_LOGE("nwmngr_task_hdl(): no private block, event %u dropped", event_id);
        return 0;
    }
    const request_handler handle = find_handler(event_id);
    if (handle == nullptr) {
        NWMNGR_LOGE("host_entity_rx_task_hdl(): an unknown event");
        return 0;
    }
    handle(task, priv, event);
    return 0;
}
