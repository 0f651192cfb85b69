// The private block's only allocation, in a file of its own so that a test
// build can put a failing allocator in its place.
#pragma once

#include "psreg/ps_reg.h"

// A zero-filled block, or null.
nwmngr_priv_t *nwmngr_priv_alloc(void);
void nwmngr_priv_free(nwmngr_priv_t *priv);
