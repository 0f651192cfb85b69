#include "psreg/reg_code_fields.h"

#include <string.h>

#include "atcmd/at_split.h"

namespace {

constexpr size_t kParamsOffset = nwmngr_prefix_len("+CGREG:");
static_assert(nwmngr_prefix_len("+CEREG:") == kParamsOffset);
// The 5GS code's name is one character longer.  Its row is in the code
// table only with the 5GS setting on, so without it no line bears its name.
constexpr std::string_view kC5greg = "+C5GREG";
constexpr size_t kC5gregParamsOffset = nwmngr_prefix_len("+C5GREG:");
static_assert(kC5gregParamsOffset == kC5greg.size() + 1);

} // namespace

bool nwmngr_reg_code_fields(const char *line, reg_code_fields &fields) {
    fields.argc = 0;
    if (line == nullptr)
        return false;
    // The one look at the whole text: it bounds the line, and the length
    // tells where the fields start.
    const size_t len = strnlen(line, PS_REG_CODE_MAX_CHARS + 1);
    if (len > PS_REG_CODE_MAX_CHARS)
        return false;
    const size_t params = len >= kC5greg.size() && memcmp(line, kC5greg.data(), kC5greg.size()) == 0
                              ? kC5gregParamsOffset
                              : kParamsOffset;
    if (len >= params)
        fields.argc = nwmngr_split_fields(line + params, fields.argv);
    return true;
}
