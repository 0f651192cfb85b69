// Wi-Fi and mobile-data changes (events 602 and 806).  While the cellular
// side is not registered, packet service over Wi-Fi comes and goes with them,
// and the listener hears it as "+CGREG: 99" (reachable) or "+CGREG: 98"
// (gone), as psreg/listener_lines.h decides.
#include <string.h>

#include "base/event_payload.h"
#include "base/event_send.h"
#include "base/nwmngr_ids.h"
#include "base/nwmngr_log.h"
#include "psreg/listener_lines.h"
#include "psreg/op_profile.h"
#include "psreg/reg_status.h"
#include "psreg/task_requests.h"
#include "psreg/urc.h"

namespace {

// What a Wi-Fi or data change meets: it leaves the registration as it is.
listener_facts facts_of(const nwmngr_priv_t *priv, bool wfc) {
    const bool registered = nwmngr_is_registered(priv->ps_state) != 0;
    return {.wfc = wfc,
            .was = registered,
            .now = registered,
            .wifi = priv->wifi_state != 0,
            .data = priv->data_state != 0};
}

} // namespace

void nwmngr_handle_wifi_state(tafe_task_t *task, nwmngr_priv_t *priv, tafe_event_t *event) {
    const int32_t is_wfc_support = nwmngr_is_wfc_support();

    const event_payload payload = nwmngr_event_payload(event);
    if (!payload.has_length(WIFI_STATE_IND_LEN)) {
        NWMNGR_LOGE("Can't get the data, data = %p, len = %zu", payload.data, payload.len);
        return;
    }
    priv->wifi_state = static_cast<const uint8_t *>(payload.data)[0] != 0 ? 1 : 0;
    NWMNGR_LOGD("wifi_state = %d, ps_state = %d, data_state = %d, is_wfc_support = %d",
                priv->wifi_state, priv->ps_state, priv->data_state, is_wfc_support);

    const listener_lines lines =
        nwmngr_listener_lines(listener_input::WIFI_STATE, facts_of(priv, is_wfc_support != 0));
    nwmngr_send_listener_lines(task, priv, lines, nullptr);
}

void nwmngr_handle_data_state(tafe_task_t *task, nwmngr_priv_t *priv, tafe_event_t *event) {
    const int32_t prev_data_state = priv->data_state;
    bool turn_on = false;
    bool turn_off = false;

    const event_payload payload = nwmngr_event_payload(event);
    if (!payload.has_length(SET_DATA_STATE_LEN)) {
        NWMNGR_LOGE("Can't get the data, data = %p, len = %zu", payload.data, payload.len);
        return;
    }
    const uint32_t value = payload.first_word();
    if (value != 0) {
        priv->data_state = 1;
        turn_on = prev_data_state == 0;
    } else {
        priv->data_state = 0;
        turn_off = prev_data_state == 1;
    }
    NWMNGR_LOGD(
        "wifi_state = %d, ps_state = %d, data_state = %d, prev_data_state = %d, turn on = %d, "
        "turn off = %d",
        priv->wifi_state, priv->ps_state, priv->data_state, prev_data_state,
        static_cast<int>(turn_on), static_cast<int>(turn_off));

    const listener_input input = turn_on    ? listener_input::DATA_TURNED_ON
                                 : turn_off ? listener_input::DATA_TURNED_OFF
                                            : listener_input::DATA_UNCHANGED;
    // The operator plays no part in a data switch, so it is not asked.
    const listener_lines lines = nwmngr_listener_lines(input, facts_of(priv, false));
    nwmngr_send_listener_lines(task, priv, lines, nullptr);

    uint8_t echo[SET_DATA_STATE_LEN];
    memcpy(echo, payload.data, sizeof(echo));
    nwmngr_send_reply(task, event, EVENT_NWMNGR_SET_DATA_STATE_RSP, echo, sizeof(echo));
}
