// A registration code's fields, read as views into the line where it lies:
// the line reaches the listener as it came, and the splitter's view form
// leaves it so, finding the fields that a split of a private copy would.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <string_view>

#include "atcmd/atcmd_wire.h"
#include "base/field_number.h"

// "+CGREG", "+CEREG" and "+C5GREG" begin with the status; up to three more
// parameters are taken.
inline constexpr int32_t PS_REG_CODE_MAX_FIELDS = 4;

// The longest line the handler takes: the largest code text the modem
// manager delivers, without its zero.  A longer one can only come from a
// caller of the dispatch, and the handler refuses it whole ("Can't copy the
// string").
inline constexpr size_t PS_REG_CODE_MAX_CHARS = ATCMD_URC_TEXT_MAX - 1;

struct reg_code_fields {
    std::array<std::string_view, PS_REG_CODE_MAX_FIELDS> argv; // the first argc are set
    int32_t argc;
};

// Splits line where its parameters start: after its name and colon, e.g.
// at 7 for "+CGREG: 2,1" or "+CEREG: 1,\"1A2B\",\"01C3F00\",7" (also for a
// longer name that begins with one of these), at 8 for "+C5GREG: 1,
// \"00A1B2\",..."; the splitter skips the blank.  A line shorter than that
// has no fields.  The fields end where the line's first line break is.
// False, with no field, when line is null or longer than
// PS_REG_CODE_MAX_CHARS.
bool nwmngr_reg_code_fields(const char *line, reg_code_fields &fields);

// The code's status: its first field as a number, 0 when it has none.
inline uint32_t nwmngr_reg_code_status(const reg_code_fields &fields) {
    return fields.argc > 0 ? nwmngr_field_number(fields.argv[0]) : 0;
}
