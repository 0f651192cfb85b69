#include "psreg/reg_read.h"

#include <string.h>

#include <array>
#include <string_view>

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
// not have leaves its member 0.  A number is read from its field's first
// character on: what ends a field (a comma, a quote, a space or the line's
// end) is never a digit, so the reader stops where the field does.
void fill_from_fields(ps_reg_state_t &state, const std::string_view *fields, int32_t argc) {
    const auto field = [fields, argc](int32_t i) {
        return i < argc ? fields[i] : std::string_view();
    };
    state.n = nwmngr_field_number(field(0).data());
    state.stat = static_cast<int32_t>(nwmngr_field_number(field(1).data()));
    nwmngr_set_text_field(state.lac, field(2).substr(0, PS_REG_LAC_CHARS));
    nwmngr_set_text_field(state.ci, field(3).substr(0, PS_REG_CI_CHARS));
    state.act = nwmngr_field_number(field(4).data());
    nwmngr_set_text_field(state.rac, field(5).substr(0, PS_REG_RAC_CHARS));
    state.cause_type = nwmngr_field_number(field(6).data());
    state.reject_cause = nwmngr_field_number(field(7).data());
}

} // namespace

bool nwmngr_fill_reg_read(ps_reg_state_t &state) {
    // raw_data goes back to the requester as the modem sent it, so its
    // fields are read as views; the channel's copy always ends inside it.
    const char *line = state.raw_data;
    if (line[sizeof(state.raw_data) - 1] != '\0' ||
        strnlen(line, kReadParamsOffset) < kReadParamsOffset)
        return false;
    std::array<std::string_view, kReadMaxFields> fields;
    const int32_t argc = nwmngr_split_fields(line + kReadParamsOffset, fields);
    if (argc < 1 || argc > kReadUsableFields)
        return false;
    fill_from_fields(state, fields.data(), argc);
    return true;
}
