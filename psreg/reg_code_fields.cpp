#include "psreg/reg_code_fields.h"

#include <string.h>

#include <string_view>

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
    const size_t len = strnlen(line, sizeof(fields.copy));
    if (len == sizeof(fields.copy))
        return false;
    memcpy(fields.copy, line, len + 1);
    // Told from the copy, whose length is known by now.
    const size_t params =
        len >= kC5greg.size() && memcmp(fields.copy, kC5greg.data(), kC5greg.size()) == 0
            ? kC5gregParamsOffset
            : kParamsOffset;
    if (len >= params)
        fields.argc = nwmngr_split_argv(fields.copy + params, PS_REG_CODE_MAX_FIELDS, fields.argv);
    return true;
}
