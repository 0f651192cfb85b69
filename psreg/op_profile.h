// Device and operator capabilities, from system properties.
#pragma once

#include <stdint.h>

// int32_t nwmngr_is_epdg_support(void) is exported; see base/nwmngr.h.

// The DSBP property's value; nonzero means on.  Logged, never cached.
int32_t nwmngr_is_dsbp_support(void);
// The current operator id, or -1; also stored in g_opid.
int32_t nwmngr_get_sbpid(void);
// 1 when the current operator is one of the Wi-Fi-calling operators.
int32_t nwmngr_is_wfc_support(void);

// Forgets the cached ePDG flag, as at load; for tests and the host tool.
void nwmngr_op_profile_reset(void);
