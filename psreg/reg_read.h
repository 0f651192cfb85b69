// The reply to a registration read (802) from the answer's registration
// line (3GPP TS 27.007 "+CGREG" read answer).
#pragma once

#include "psreg/ps_reg_wire.h"

// Fills n, stat, lac, ci, act, rac, cause_type and reject_cause from the
// line in state.raw_data, which stays as it is.  False, with none of them
// filled, when the line has no field or more than eight.
bool nwmngr_fill_reg_read(ps_reg_state_t &state);
