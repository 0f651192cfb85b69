// The cases of the main task's handler, one per event.  Each runs on the main
// task's thread; the handler frees the received event after it, so none of
// them keeps or frees it.
#pragma once

#include "psreg/ps_reg.h"

// 104: a registration code from the AT manager.
void nwmngr_handle_urc_event(tafe_task_t *task, nwmngr_priv_t *priv, tafe_event_t *event);
// 602: Wi-Fi connected or not.
void nwmngr_handle_wifi_state(tafe_task_t *task, nwmngr_priv_t *priv, tafe_event_t *event);
// 806: mobile data switched on or off; answered with 807.
void nwmngr_handle_data_state(tafe_task_t *task, nwmngr_priv_t *priv, tafe_event_t *event);
// 801: set the modem's registration report mode; answered with the result.
void nwmngr_handle_set_ps_reg_mode(tafe_task_t *task, nwmngr_priv_t *priv, tafe_event_t *event);
// 802: read the registration from the modem; answered with ps_reg_state_t.
void nwmngr_handle_get_ps_reg_state(tafe_task_t *task, nwmngr_priv_t *priv, tafe_event_t *event);
// 610: RU's registration re-read; answered with 611 to RU.
void nwmngr_handle_ru_cgreg(tafe_task_t *task, nwmngr_priv_t *priv, tafe_event_t *event);
