#include "bench/reg_lines.h"

namespace {

constexpr reg_line kCodes[] = {
    // Mode 1: +CGREG: <stat>
    {"cgreg_mode1", "+CGREG: 1"},
    {"cereg_mode1_roaming", "+CEREG: 5"},
    // Mode 2: <stat>[,[<lac>],[<ci>],[<AcT>][,<rac>]], +CEREG with <tac>.
    {"cgreg_mode2", "+CGREG: 1,\"1A2B\",\"01C3E4F5\",7"},
    {"cgreg_mode2_rac", "+CGREG: 5,\"00C3\",\"0A2B3C4D\",2,\"01\""},
    {"cereg_mode2", "+CEREG: 1,\"B2C1\",\"081F6A02\",7"},
    {"cgreg_mode2_unquoted", "+CGREG: 1,1A2B,01C3E4F5,7"},
    {"cgreg_mode2_spaces", "+CGREG: 1, \"1A2B\" , \"01C3E4F5\", 7"},
    {"cgreg_mode2_no_space", "+CGREG:2,\"FFFE\",\"0FFFFFFF\",2"},
    {"cgreg_mode2_empty_location", "+CGREG: 0,,,"},
    // Mode 3: also [,<cause_type>,<reject_cause>].
    {"cgreg_mode3", "+CGREG: 3,\"1A2B\",\"01C3E4F5\",7,\"3F\",0,11"},
    {"cereg_mode3", "+CEREG: 3,\"3A9F\",\"0C1D2E3F\",7,0,15"},
    // Modes 4 and 5 add power-saving timers: more fields than the entity reads.
    {"cereg_extra_fields", "+CEREG: 1,\"3A9F\",\"0C1D2E3F\",7,,,\"00100100\",\"01000111\""},
    // 5GS: <stat>[,[<tac>],[<ci>],[<AcT>],[<Allowed_NSSAI_length>],[<Allowed_NSSAI>]].
    {"c5greg_mode1", "+C5GREG: 1"},
    {"c5greg_mode2", "+C5GREG: 1,\"00A1B2\",\"00A1B2C3D\",11,2,\"01\""},
};

constexpr reg_line kAnswers[] = {
    // Mode 0 and 1: <n>,<stat>
    {"read_mode0", "+CGREG: 0,1\r\n"},
    {"read_mode1", "+CGREG: 1,5\r\n"},
    // Mode 2: <n>,<stat>[,[<lac>],[<ci>],[<AcT>],[<rac>]]
    {"read_mode2", "+CGREG: 2,1,\"1A2B\",\"01C3E4F5\",7\r\n"},
    {"read_mode2_rac", "+CGREG: 2,5,\"00C3\",\"0A2B3C4D\",2,\"01\"\r\n"},
    {"read_mode2_unquoted", "+CGREG: 2,1,1A2B,01C3E4F5,7\r\n"},
    {"read_mode2_spaces", "+CGREG: 2, 1, \"1A2B\", \"01C3E4F5\", 7\r\n"},
    // Mode 3: also [,<cause_type>,<reject_cause>]; empty rac.
    {"read_mode3", "+CGREG: 3,3,\"FFFE\",\"0FFFFFFF\",7,\"00\",0,11\r\n"},
    {"read_mode3_empty_rac", "+CGREG: 3,1,\"3A9F\",\"0C1D2E3F\",7,,0,0\r\n"},
    // What other modem managers hand on: a leading line break, the final code.
    {"read_leading_crlf", "\r\n+CGREG: 2,1,\"1A2B\",\"01C3\",7\r\n\r\nOK\r\n"},
    {"read_extra_fields", "+CGREG: 2,1,\"1A2B\",\"01C3\",7,\"01\",0,0,9,9\r\n"},
    // A compound read, +CEREG first: the +CGREG line is the one read.
    {"read_cereg_then_cgreg",
     "+CEREG: 2,1,\"3A9F\",\"0C1D2E3F\",7\r\n+CGREG: 2,1,\"1A2B\",\"01C3\",2\r\n"},
    {"read_cereg_only", "+CEREG: 2,1,\"3A9F\",\"0C1D2E3F\",7\r\n"},
    {"read_no_line", "+CREG: 2,1\r\n"},
};

} // namespace

std::span<const reg_line> reg_codes() {
    return kCodes;
}

std::span<const reg_line> reg_answers() {
    return kAnswers;
}
