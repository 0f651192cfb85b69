#include "psreg/reg_code_fields.h"

#include <string.h>

#include "atcmd/at_split.h"

bool nwmngr_reg_code_fields(const char *line, size_t params_offset, reg_code_fields &fields) {
    fields.argc = 0;
    if (line == nullptr)
        return false;
    const size_t len = strnlen(line, sizeof(fields.copy));
    if (len == sizeof(fields.copy))
        return false;
    memcpy(fields.copy, line, len + 1);
    if (len >= params_offset) {
        fields.argc =
            nwmngr_split_argv(fields.copy + params_offset, PS_REG_CODE_MAX_FIELDS, fields.argv);
    }
    return true;
}
