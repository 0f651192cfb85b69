// Registration codes: the code table, dispatch, and the listener's notification.
#pragma once

#include <stdint.h>

#include "psreg/listener_lines.h"
#include "psreg/ps_reg.h"

typedef int32_t (*urc_handler_t)(tafe_task_t *task, nwmngr_priv_t *entity_priv, const char *line,
                                 uint32_t word1, uint32_t word2, tafe_event_t *event);

struct urc_entry_t {
    const char *prefix;
    urc_handler_t handler;
    uint32_t flag; // nonzero: subscribe with mode 4, else mode 1
};

// Hands text to the handler of the first row whose prefix it bears (from its
// first '+'); the handler's result, or -1 when none takes it.
int32_t nw_handle_default_urc(tafe_task_t *task, nwmngr_priv_t *entity_priv, const char *text,
                              uint32_t word1, uint32_t word2, tafe_event_t *event);

// "+CGREG" and "+CEREG", and "+C5GREG" (5GS) in the same way: updates
// ps_state and notifies the listener; 0, or -1 when the line cannot be copied.
int32_t default_urc_cgreg_cereg(tafe_task_t *task, nwmngr_priv_t *entity_priv, const char *line,
                                uint32_t word1, uint32_t word2, tafe_event_t *event);

// The two lines the listener gets besides the modem's own: packet service
// over Wi-Fi reachable, or gone, while the cellular side is not registered.
inline constexpr const char *PS_REG_LINE_WIFI_REACH = "+CGREG: 99";
inline constexpr const char *PS_REG_LINE_WIFI_GONE = "+CGREG: 98";

// Sends one event 803 to the listener (201) on a device with ePDG; always 0.
int32_t nwmngr_send_ps_reg_state_notify(tafe_task_t *task, int32_t ps_state, int32_t wifi_state,
                                        const char *text);

// Sends the lines decided for an input, in their order, each with priv's
// ps_state and wifi_state; code_line is the code's own line (null for an
// input without one).
void nwmngr_send_listener_lines(tafe_task_t *task, const nwmngr_priv_t *priv, listener_lines lines,
                                const char *code_line);
