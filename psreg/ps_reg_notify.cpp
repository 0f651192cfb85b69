// The listener's notification: one event 803 per registration line.
#include "base/event_send.h"
#include "base/nwmngr_ids.h"
#include "base/nwmngr_log.h"
#include "base/text_field.h"
#include "psreg/op_profile.h"
#include "psreg/ps_reg_wire.h"
#include "psreg/urc.h"

int32_t nwmngr_send_ps_reg_state_notify(tafe_task_t *task, int32_t ps_state, int32_t wifi_state,
                                        const char *text) {
    // Without ePDG nobody listens for registration over Wi-Fi.
    if (nwmngr_is_epdg_support() == 0) {
        NWMNGR_LOGE("epdg not support");
        return 0;
    }
    ps_reg_state_t state = {};
    state.stat = ps_state;
    state.wifi_state = wifi_state;
    if (text != nullptr)
        nwmngr_copy_text(state.raw_data, sizeof(state.raw_data), text);
    // A refused or failed send is logged and its event freed by the helper;
    // the listener simply misses this line.
    nwmngr_send_new_event(task, EVENT_NWMNGR_PS_REG_STATE_NOTIFY, &state, sizeof(state),
                          TASK_ID_PS_REG_LISTENER);
    return 0;
}

namespace {

const char *line_text(listener_line line, const char *code_line) {
    switch (line) {
    case listener_line::NONE:
        return nullptr;
    case listener_line::CODE:
        return code_line;
    case listener_line::WIFI_GONE:
        return PS_REG_LINE_WIFI_GONE;
    case listener_line::WIFI_REACH:
        return PS_REG_LINE_WIFI_REACH;
    }
    return nullptr;
}

} // namespace

void nwmngr_send_listener_lines(tafe_task_t *task, const nwmngr_priv_t *priv, listener_lines lines,
                                const char *code_line) {
    for (const listener_line line : {lines.first, lines.second}) {
        if (line != listener_line::NONE) {
            nwmngr_send_ps_reg_state_notify(task, priv->ps_state, priv->wifi_state,
                                            line_text(line, code_line));
        }
    }
}
