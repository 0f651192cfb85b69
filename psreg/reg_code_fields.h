// A registration code's fields, read from the line's private copy: the
// splitter writes zeros into what it splits, and the line itself must reach
// the listener as it came.  The copy lives on the caller's stack.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "atcmd/atcmd_wire.h"

// "+CGREG", "+CEREG" and "+C5GREG" begin with the status; up to three more
// parameters are taken.
inline constexpr int32_t PS_REG_CODE_MAX_FIELDS = 4;

struct reg_code_fields {
    // As large as the largest code text the modem manager delivers, so a
    // code that comes as event 104 always fits.
    char copy[ATCMD_URC_TEXT_MAX];
    char *argv[PS_REG_CODE_MAX_FIELDS]; // the first argc point into copy
    int32_t argc;
};

// Copies line into fields.copy and splits it where its parameters start:
// after its name and colon, e.g. 7 for "+CGREG: 2,1" or "+CEREG: 1,\"1A2B\",
// \"01C3F00\",7" (also for a longer name that begins with one of these), 8
// for "+C5GREG: 1,\"00A1B2\",..."; the splitter skips the blank.  A line
// shorter than that has no fields.  False, with nothing split, when line is
// null or does not fit the copy.
bool nwmngr_reg_code_fields(const char *line, reg_code_fields &fields);
