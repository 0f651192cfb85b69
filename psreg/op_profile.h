// Device and operator capabilities, from system properties.
#pragma once

#include <stdint.h>

// int32_t nwmngr_is_epdg_support(void) is exported; see psreg/ps_reg.h.

// The DSBP property's value; nonzero means on.  Logged, never cached.
int32_t nwmngr_is_dsbp_support(void);
// The current operator id, or -1; also stored in g_opid.
int32_t nwmngr_get_sbpid(void);
// 1 when the current operator is one of the Wi-Fi-calling operators.
int32_t nwmngr_is_wfc_support(void);

// The setting that makes the entity follow 5GS registration as well: init
// subscribes "+C5GREG" too and a report-mode request sets "AT+C5GREG".  A
// flag property, read once like the ePDG flag (its code subscription is
// made once); off (unset or 0) nothing of it is done.
inline constexpr const char *PS_REG_5GS_PROPERTY = "persist.nwmngr.c5greg_support";
// 1 when that setting is on, else 0.
int32_t nwmngr_is_5gs_reg_support(void);

// Forgets the cached ePDG and 5GS flags, as at load; for tests and the host tool.
void nwmngr_op_profile_reset(void);
