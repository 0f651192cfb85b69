// Requests that talk to the modem: set the registration report mode (801,
// of "+C5GREG" too with the 5GS setting on), read the registration (802),
// and RU's re-read (610).  Every command here is blocking, so the main task
// handles nothing else until the modem answers.
#include <stdio.h>
#include <string.h>

#include "atcmd/atcmd_channel.h"
#include "base/event_payload.h"
#include "base/event_send.h"
#include "base/nwmngr_ids.h"
#include "base/nwmngr_log.h"
#include "psreg/op_profile.h"
#include "psreg/ps_reg_wire.h"
#include "psreg/reg_read.h"
#include "psreg/task_requests.h"

namespace {

constexpr size_t kModeCmdLen = 32;

bool failed(int32_t ret) {
    return ret < 0;
}

// nwmngr_send_atcmd's result when the modem answered ERROR.
constexpr int32_t kModemError = -1;

// With the 5GS setting on, "+C5GREG" follows the other two codes' report
// mode: 1 for mode 0, and for mode 1 the same fallback from 3 to 2.  A
// modem without 5GS answers ERROR, which is said once and fails nothing;
// a command that gets no answer fails the request as the others do.
void set_5gs_report_mode(tafe_task_t *task, uint32_t mode, int32_t *result) {
    if (nwmngr_is_5gs_reg_support() == 0)
        return;
    int32_t ret = nwmngr_send_atcmd(task, mode == 0 ? "AT+C5GREG=1" : "AT+C5GREG=3", nullptr, 0);
    if (mode != 0 && failed(ret))
        ret = nwmngr_send_atcmd(task, "AT+C5GREG=2", nullptr, 0);
    if (ret == kModemError) {
        NWMNGR_LOGD("EVENT_NWMNGR_SET_PS_REG_STATE_MODE, +C5GREG not supported by the modem");
    } else if (failed(ret)) {
        *result = SET_PS_REG_MODE_FAILED;
    }
}

} // namespace

void nwmngr_handle_set_ps_reg_mode(tafe_task_t *task, nwmngr_priv_t *priv, tafe_event_t *event) {
    const event_payload payload = nwmngr_event_payload(event);
    if (!payload.has_length(SET_PS_REG_STATE_MODE_LEN)) {
        NWMNGR_LOGE("Can't get the configure, mode = %p, len = %zu", payload.data, payload.len);
        return;
    }
    const uint32_t mode = payload.first_word();

    int32_t result = SET_PS_REG_MODE_OK;
    if (mode == 0) {
        if (failed(nwmngr_send_atcmd(task, "AT+CGREG=1", nullptr, 0)))
            result = SET_PS_REG_MODE_FAILED;
        if (failed(nwmngr_send_atcmd(task, "AT+CEREG=1", nullptr, 0)))
            result = SET_PS_REG_MODE_FAILED;
        NWMNGR_LOGD("EVENT_NWMNGR_SET_PS_REG_STATE_MODE, update mode = 1");
        priv->ps_reg_mode = 1;
        set_5gs_report_mode(task, mode, &result);
    } else if (mode == 1) {
        // Mode 3 adds the reject cause; a modem without it still gives mode 2.
        if (failed(nwmngr_send_atcmd(task, "AT+CGREG=3", nullptr, 0)) &&
            failed(nwmngr_send_atcmd(task, "AT+CGREG=2", nullptr, 0)))
            result = SET_PS_REG_MODE_FAILED;
        if (!failed(nwmngr_send_atcmd(task, "AT+CEREG=3", nullptr, 0))) {
            NWMNGR_LOGD("EVENT_NWMNGR_SET_PS_REG_STATE_MODE, update mode = 3");
            priv->ps_reg_mode = 3;
        } else {
            if (failed(nwmngr_send_atcmd(task, "AT+CEREG=2", nullptr, 0)))
                result = SET_PS_REG_MODE_FAILED;
            NWMNGR_LOGD("EVENT_NWMNGR_SET_PS_REG_STATE_MODE, update mode = 2");
            priv->ps_reg_mode = 2;
        }
        set_5gs_report_mode(task, mode, &result);
    } else {
        NWMNGR_LOGE("EVENT_NWMNGR_SET_PS_REG_STATE_MODE, Invalid mode = %d",
                    static_cast<int>(mode));
        result = SET_PS_REG_MODE_FAILED;
    }
    nwmngr_send_reply(task, event, std::nullopt, &result, sizeof(result));
}

void nwmngr_handle_get_ps_reg_state(tafe_task_t *task, nwmngr_priv_t *priv, tafe_event_t *event) {
    ps_reg_state_t state = {};

    // The channel has picked the registration line out of the answer (and
    // logged an answer without one); the record takes it as it is.
    if (failed(nwmngr_send_atcmd(task, "AT+CGREG?", state.raw_data, sizeof(state.raw_data)))) {
        state.result = PS_REG_READ_FAILED;
    } else {
        NWMNGR_LOGD("raw_data = (%s)", state.raw_data);
        state.result = PS_REG_READ_NOT_PARSED;
        state.wifi_state = priv->wifi_state;
        state.data_state = priv->data_state;
        // An answer with more fields than the read answer has is not one we
        // know how to read; the reply then says it was answered, not parsed.
        if (nwmngr_fill_reg_read(state))
            state.result = PS_REG_READ_PARSED;
    }
    state.is_wfc_support = nwmngr_is_wfc_support();
    nwmngr_send_reply(task, event, std::nullopt, &state, sizeof(state));
}

void nwmngr_handle_ru_cgreg(tafe_task_t *task, nwmngr_priv_t *priv, tafe_event_t *event) {
    if (!nwmngr_event_payload(event).has_length(RU_NM_CGREG_REQ_LEN)) {
        NWMNGR_LOGE("Can't handle EVENT_RU_NM_CGREG_REQ from RU");
        return;
    }
    ru_nm_cgreg_rsp_t rsp = {};
    int failures = 0;

    // The first read only refreshes the modem's view; the second one's line
    // is what RU gets.
    if (failed(nwmngr_send_atcmd(task, "AT+CGREG?", nullptr, 0)))
        failures++;
    if (failures == 0 && failed(nwmngr_send_atcmd(task, "AT+CGREG?", rsp.response,
                                                  static_cast<int32_t>(sizeof(rsp.response)))))
        failures++;

    // RU's reads may have changed the modem's report mode; put back ours.
    char cmd[kModeCmdLen];
    snprintf(cmd, sizeof(cmd), "AT+CGREG=%d", priv->ps_reg_mode);
    if (failed(nwmngr_send_atcmd(task, cmd, nullptr, 0)))
        NWMNGR_LOGE("send at command error");

    rsp.result = failures != 0 ? RU_CGREG_READ_FAILED : RU_CGREG_READ_DONE;
    if (rsp.result == RU_CGREG_READ_FAILED)
        memset(rsp.response, 0, sizeof(rsp.response));
    NWMNGR_LOGD("response EVENT_RU_NU_CGREG_REQ result=%d %s", rsp.result, rsp.response);
    nwmngr_send_new_event(task, EVENT_RU_NM_CGREG_RSP, &rsp, sizeof(rsp), TASK_ID_RU);
}
