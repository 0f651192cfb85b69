// The "+CGREG" / "+CEREG" code, and "+C5GREG" with the 5GS setting on: takes
// the new registration status and passes on the lines that
// psreg/listener_lines.h decides for it.

#include <string_view>

#include "atcmd/at_split.h"
#include "base/nwmngr_log.h"
#include "psreg/listener_lines.h"
#include "psreg/op_profile.h"
#include "psreg/reg_code_fields.h"
#include "psreg/reg_status.h"
#include "psreg/urc.h"

int32_t default_urc_cgreg_cereg(tafe_task_t *task, nwmngr_priv_t *entity_priv, const char *line,
                                uint32_t /*word1*/, uint32_t /*word2*/, tafe_event_t * /*event*/) {
    const int32_t is_wfc_support = nwmngr_is_wfc_support();

    // The fields are views into line, which reaches the listener as it came.
    reg_code_fields fields;
    if (!nwmngr_reg_code_fields(line, fields)) {
        NWMNGR_LOGE("Can't copy the string");
        return -1;
    }
    const int32_t argc = fields.argc;
    const std::string_view state = argc > 0 ? fields.argv[0] : std::string_view("");

    NWMNGR_LOGD(
        "data = (%s), argc = %d, state = (%.*s), entity_priv->wifi_state = %d, data_state = %d "
        "is_wfc_support = %d",
        line, argc, static_cast<int>(state.size()), state.data(), entity_priv->wifi_state,
        entity_priv->data_state, is_wfc_support);
    if (argc == 0)
        return 0;

    const int32_t was = nwmngr_is_registered(entity_priv->ps_state);
    entity_priv->ps_state = static_cast<int32_t>(nwmngr_reg_code_status(fields));
    const int32_t now = nwmngr_is_registered(entity_priv->ps_state);
    NWMNGR_LOGD("ps state  %d -> %d", was, now);

    const listener_facts facts = {.wfc = is_wfc_support != 0,
                                  .was = was != 0,
                                  .now = now != 0,
                                  .wifi = entity_priv->wifi_state != 0,
                                  .data = entity_priv->data_state != 0};
    nwmngr_send_listener_lines(task, entity_priv,
                               nwmngr_listener_lines(listener_input::REG_CODE, facts), line);
    return 0;
}
