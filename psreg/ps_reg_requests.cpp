// Requests that talk to the modem: set the registration report mode (801),
// read the registration (802), and RU's re-read (610).  Every command here is
// blocking, so the main task handles nothing else until the modem answers.
#include <stdio.h>
#include <string.h>

#include "atcmd/at_split.h"
#include "atcmd/atcmd_channel.h"
#include "base/event_payload.h"
#include "base/event_send.h"
#include "base/nwmngr_ids.h"
#include "base/nwmngr_log.h"
#include "base/text_field.h"
#include "psreg/op_profile.h"
#include "psreg/ps_reg_wire.h"
#include "psreg/reg_status.h"
#include "psreg/task_requests.h"

namespace {

// The answer's line goes into the record's raw_data; both have this room.
constexpr size_t kReadBufLen = sizeof(ps_reg_state_t::raw_data);
// "+CGREG: " is followed by up to eight parameters (27.007 read answer);
// two more slots tell an answer with too many from one that fits.
constexpr int32_t kReadMaxFields = 10;
constexpr int32_t kReadUsableFields = 8;
constexpr size_t kReadParamsOffset = nwmngr_prefix_len("+CGREG:");

constexpr size_t kModeCmdLen = 32;

bool failed(int32_t ret) {
    return ret < 0;
}

// Fills the record from a "+CGREG" read answer's argc fields (1 to 8), e.g.
// from "+CGREG: 2,1,\"1A2B\",\"01C3F00\",7,\"3F\",0,0".  A field the
// answer does not have leaves its member 0.
void fill_from_fields(ps_reg_state_t &state, char *const *argv, int32_t argc) {
    const auto field = [argv, argc](int32_t i) { return i < argc ? argv[i] : nullptr; };
    state.n = nwmngr_reg_field_number(field(0));
    state.stat = static_cast<int32_t>(nwmngr_reg_field_number(field(1)));
    nwmngr_set_text_field(state.lac, nwmngr_field_text(field(2)).substr(0, PS_REG_LAC_CHARS));
    nwmngr_set_text_field(state.ci, nwmngr_field_text(field(3)).substr(0, PS_REG_CI_CHARS));
    state.act = nwmngr_reg_field_number(field(4));
    nwmngr_set_text_field(state.rac, nwmngr_field_text(field(5)).substr(0, PS_REG_RAC_CHARS));
    state.cause_type = nwmngr_reg_field_number(field(6));
    state.reject_cause = nwmngr_reg_field_number(field(7));
}

} // namespace

void nwmngr_handle_set_ps_reg_mode(tafe_task_t *task, nwmngr_priv_t *priv, tafe_event_t *event) {
    const event_payload payload = nwmngr_event_payload(event);
    if (!payload.has_length(SET_PS_REG_STATE_MODE_LEN)) {
        NWMNGR_LOGE("Can't get the configure, mode = %p, len = %zu", payload.data, payload.len);
        return;
    }
    const uint32_t mode = payload.first_word();

    int32_t result = 0;
    if (mode == 0) {
        if (failed(nwmngr_send_atcmd(task, "AT+CGREG=1", nullptr, 0)))
            result = -1;
        if (failed(nwmngr_send_atcmd(task, "AT+CEREG=1", nullptr, 0)))
            result = -1;
        NWMNGR_LOGD("EVENT_NWMNGR_SET_PS_REG_STATE_MODE, update mode = 1");
        priv->ps_reg_mode = 1;
    } else if (mode == 1) {
        // Mode 3 adds the reject cause; a modem without it still gives mode 2.
        if (failed(nwmngr_send_atcmd(task, "AT+CGREG=3", nullptr, 0)) &&
            failed(nwmngr_send_atcmd(task, "AT+CGREG=2", nullptr, 0)))
            result = -1;
        if (!failed(nwmngr_send_atcmd(task, "AT+CEREG=3", nullptr, 0))) {
            NWMNGR_LOGD("EVENT_NWMNGR_SET_PS_REG_STATE_MODE, update mode = 3");
            priv->ps_reg_mode = 3;
        } else {
            if (failed(nwmngr_send_atcmd(task, "AT+CEREG=2", nullptr, 0)))
                result = -1;
            NWMNGR_LOGD("EVENT_NWMNGR_SET_PS_REG_STATE_MODE, update mode = 2");
            priv->ps_reg_mode = 2;
        }
    } else {
        NWMNGR_LOGE("EVENT_NWMNGR_SET_PS_REG_STATE_MODE, Invalid mode = %d",
                    static_cast<int>(mode));
        result = -1;
    }
    nwmngr_send_reply(task, event, std::nullopt, &result, sizeof(result));
}

void nwmngr_handle_get_ps_reg_state(tafe_task_t *task, nwmngr_priv_t *priv, tafe_event_t *event) {
    ps_reg_state_t state = {};
    char *argv[kReadMaxFields] = {};
    char buf[kReadBufLen] = {};

    if (failed(nwmngr_send_atcmd(task, "AT+CGREG?", buf, sizeof(buf)))) {
        state.result = -1;
    } else {
        const char *line = get_the_urc_raw_data(buf);
        if (line != nullptr)
            snprintf(state.raw_data, sizeof(state.raw_data), "%s", line);
        NWMNGR_LOGD("raw_data = (%s)", state.raw_data);

        state.result = 0;
        state.wifi_state = priv->wifi_state;
        state.data_state = priv->data_state;

        const int32_t argc = nwmngr_split_after(buf, kReadParamsOffset, kReadMaxFields, argv);
        // An answer with more fields than the read answer has is not one we
        // know how to read; the reply then says so with result 0.
        if (argc >= 1 && argc <= kReadUsableFields) {
            fill_from_fields(state, argv, argc);
            state.result = 1;
        }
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

    rsp.result = failures != 0 ? 1 : 0;
    if (rsp.result != 0)
        memset(rsp.response, 0, sizeof(rsp.response));
    NWMNGR_LOGD("response EVENT_RU_NU_CGREG_REQ result=%d %s", rsp.result, rsp.response);
    nwmngr_send_new_event(task, EVENT_RU_NM_CGREG_RSP, &rsp, sizeof(rsp), TASK_ID_RU);
}
