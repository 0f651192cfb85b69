/*
 * Pairs calloc with free, so no constructor or destructor runs.
 */
#include "entity/priv_alloc.h"

#include <cstdlib>

nwmngr_priv_t *nwmngr_priv_alloc(void) {
    return static_cast<nwmngr_priv_t *>(calloc(1, sizeof(nwmngr_priv_t)));
}

void nwmngr_priv_free(nwmngr_priv_t *priv) {
    free(priv);
}
