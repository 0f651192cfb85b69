#include "psreg/reg_read.h"

#include <string.h>

#include "atcmd/at_split.h"
#include "base/field_number.h"
#include "base/text_field.h"

namespace {

// "+CGREG: " is followed by up to eight parameters (27.007 read answer);
// two more slots tell an answer with too many from one that fits.
constexpr int32_t kReadMaxFields = 10;
constexpr int32_t kReadUsableFields = 8;
constexpr size_t kReadParamsOffset = nwmngr_prefix_len("+CGREG:");

// Fills the record from a read answer's argc fields (1 to 8), e.g. from
// "+CGREG: 2,1,\"1A2B\",\"01C3F00\",7,\"3F\",0,0".  A field the answer does
// not have leaves its member 0.
void fill_from_fields(ps_reg_state_t &state, char *const *argv, int32_t argc) {
    const auto field = [argv, argc](int32_t i) { return i < argc ? argv[i] : nullptr; };
    state.n = nwmngr_field_number(field(0));
    state.stat = static_cast<int32_t>(nwmngr_field_number(field(1)));
    nwmngr_set_text_field(state.lac, nwmngr_field_text(field(2)).substr(0, PS_REG_LAC_CHARS));
    nwmngr_set_text_field(state.ci, nwmngr_field_text(field(3)).substr(0, PS_REG_CI_CHARS));
    state.act = nwmngr_field_number(field(4));
    nwmngr_set_text_field(state.rac, nwmngr_field_text(field(5)).substr(0, PS_REG_RAC_CHARS));
    state.cause_type = nwmngr_field_number(field(6));
    state.reject_cause = nwmngr_field_number(field(7));
}

} // namespace

bool nwmngr_fill_reg_read(ps_reg_state_t &state) {
    // The splitter writes zeros into what it splits, and raw_data goes back
    // to the requester as the modem sent it.
    char copy[sizeof(state.raw_data)];
    memcpy(copy, state.raw_data, sizeof(copy));
    copy[sizeof(copy) - 1] = '\0';
    char *argv[kReadMaxFields] = {};
    const int32_t argc = nwmngr_split_after(copy, kReadParamsOffset, kReadMaxFields, argv);
    if (argc < 1 || argc > kReadUsableFields)
        return false;
    fill_from_fields(state, argv, argc);
    return true;
}
