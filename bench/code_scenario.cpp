#include "bench/code_scenario.h"

#include "atcmd/atcmd_codec.h"
#include "atcmd/atcmd_wire.h"
#include "base/nwmngr_ids.h"
#include "platform/cutils/property_host.h"
#include "psreg/nwmngr_task.h"
#include "psreg/op_profile.h"

namespace {

// The payload of event 104 as the modem manager builds it.
std::vector<uint8_t> code_payload(const char *text) {
    atcmd_urc_t code;
    const size_t len = nwmngr_encode_urc(code, text, 1, 0);
    const auto *bytes = reinterpret_cast<const uint8_t *>(&code);
    return {bytes, bytes + len};
}

} // namespace

void set_wfc_operator() {
    property_set("ro.ruv_epdg_support", "1");
    property_set("persist.radio.ruv_dsbp_support", "1");
    property_set("persist.radio.sim.sbp", "8");
    nwmngr_op_profile_reset();
}

CodeScenario::CodeScenario(nwmngr_priv_t &priv) : priv_(priv) {
    set_wfc_operator();
    priv_.ps_reg_mode = 2;
    priv_.wifi_state = 1;
    priv_.data_state = 1;
    priv_.ps_state = 0;
    payloads_[0] = code_payload("+CGREG: 1,\"1A2B\",\"01C3E4F5\",7");
    payloads_[1] = code_payload("+CGREG: 0");
}

void CodeScenario::send_code() {
    // Even counts pick the registered code, odd ones the lost code.
    const std::vector<uint8_t> &code = payloads_[sent_++ & 1];
    tafe_event_t *event = tafe_event_alloc(nullptr);
    event_set_id(event, EVENT_NWMNGR_URC);
    event_set_data(event, code.data(), code.size());
    nwmngr_task_hdl(&priv_.task, event, &priv_);
}
