// The library's interface as a C host includes it: the public header and
// the framework interface it stands on compile as strict C11.  Built with
// the tests, so a C++-only construct in either fails the build.
#include "base/tafe.h"
#include "entity/nwmngr.h"

_Static_assert(sizeof(nw_rat_cell_info_t) == 248, "the record as a C host lays it out");
