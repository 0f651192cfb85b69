#include "bench/reg_lines.h"

namespace {

constexpr reg_form kForms[] = {
    {"modes", "every report mode (codes 1 to 5, answers 0 to 5)"},
    {"access", "2G, 3G and 4G access technologies"},
    {"zeros", "leading zeros"},
    {"blanks", "blanks around fields, none after the colon"},
    {"unquoted", "unquoted and short location codes"},
    {"missing", "missing fields"},
    {"crlf", "CR LF around the line, the final result code"},
    {"two", "two codes in one buffer"},
    {"fallback", "no +CGREG line: the +CEREG line, or none"},
    {"c5greg", "+C5GREG"},
};

// Codes.  Report mode 1: <stat>; 2: also [<lac>],[<ci>],[<AcT>][,<rac>]
// (+CEREG: <tac>, no <rac>); 3: also [<cause_type>],[<reject_cause>];
// +CEREG 4 and 5: the power-saving timers after them.
constexpr reg_line kCodes[] = {
    {"modes", "cgreg_mode1", "+CGREG: 1"},
    {"modes", "cereg_mode1", "+CEREG: 5"},
    {"modes", "cgreg_mode2", "+CGREG: 1,\"1A2B\",\"01C3E4F5\",7"},
    {"modes", "cgreg_mode2_rac", "+CGREG: 5,\"00C3\",\"0A2B3C4D\",2,\"01\""},
    {"modes", "cgreg_mode3", "+CGREG: 3,\"1A2B\",\"01C3E4F5\",7,\"3F\",0,11"},
    {"modes", "cereg_mode3", "+CEREG: 3,\"3A9F\",\"0C1D2E3F\",7,0,15"},
    {"modes", "cereg_mode4", "+CEREG: 1,\"3A9F\",\"0C1D2E3F\",7,,,\"00100100\",\"01000111\""},
    {"modes", "cereg_mode5", "+CEREG: 5,\"3A9F\",\"0C1D2E3F\",7,0,0,\"00000110\",\"00101100\""},

    // <AcT> 0 GSM, 3 EGPRS, 2 UTRAN, 4 HSDPA, 6 HSDPA and HSUPA, 7 E-UTRAN.
    {"access", "gsm", "+CGREG: 1,\"4E21\",\"0000A3B7\",0"},
    {"access", "egprs", "+CGREG: 5,\"4E21\",\"0000A3B8\",3,\"2C\""},
    {"access", "utran", "+CGREG: 1,\"7D0A\",\"0B6F2A11\",2"},
    {"access", "hsdpa", "+CGREG: 1,\"7D0A\",\"0B6F2A12\",4"},
    {"access", "hspa", "+CGREG: 5,\"7D0B\",\"0B6F2A13\",6"},
    {"access", "eutran", "+CEREG: 1,\"2F4C\",\"01A7C30E\",7"},

    {"zeros", "stat", "+CGREG: 01,\"001A\",\"0000C3E4\",02"},
    {"zeros", "all", "+CEREG: 005,\"000B\",\"00000F6A\",007"},
    {"zeros", "ci", "+CGREG: 1,\"0001\",\"00000001\",0"},

    {"blanks", "around", "+CGREG: 1 , \"1A2B\" , \"01C3E4F5\" , 7"},
    {"blanks", "after_commas", "+CEREG: 5, \"B2C1\", \"081F6A02\", 7"},
    {"blanks", "trailing", "+CGREG:  2 ,\"FFFE\",\"0FFFFFFF\",2  "},
    {"blanks", "no_space", "+CGREG:2,\"FFFE\",\"0FFFFFFF\",2"},

    {"unquoted", "unquoted", "+CGREG: 1,1A2B,01C3E4F5,7"},
    {"unquoted", "short", "+CGREG: 1,\"A2B\",\"C3E4\",0"},
    {"unquoted", "short_unquoted", "+CEREG: 1,B2,1F6A,7"},

    {"missing", "location", "+CGREG: 1,,,7"},
    {"missing", "all", "+CGREG: 0,,,"},
    {"missing", "ci", "+CEREG: 2,\"B2C1\",,7"},
    {"missing", "act", "+CGREG: 5,\"1A2B\",\"01C3E4F5\""},

    {"crlf", "after", "+CGREG: 1,\"1A2B\",\"01C3E4F5\",7\r\n"},
    {"crlf", "around", "\r\n+CEREG: 5,\"B2C1\",\"081F6A02\",7\r\n"},
    {"crlf", "status_only", "\r\n+CGREG: 0\r\n"},

    {"two", "cgreg_cereg",
     "+CGREG: 1,\"1A2B\",\"01C3E4F5\",7\r\n+CEREG: 1,\"B2C1\",\"081F6A02\",7"},
    {"two", "cereg_cgreg", "+CEREG: 2\r\n+CGREG: 2"},
    {"two", "same_code", "+CGREG: 0\r\n+CGREG: 1,\"1A2B\",\"01C3E4F5\",2\r\n"},

    // 5GS: <stat>[,[<tac>],[<ci>],[<AcT>],[<Allowed_NSSAI_length>],[<Allowed_NSSAI>]];
    // <AcT> 11 NR, 13 E-UTRA and NR.
    {"c5greg", "mode1", "+C5GREG: 1"},
    {"c5greg", "mode2", "+C5GREG: 1,\"00A1B2\",\"00A1B2C3D\",11,2,\"01\""},
    {"c5greg", "roaming_nssai", "+C5GREG: 5,\"01F3C2\",\"0000F0A1B\",13,5,\"01.000001\""},
};

// Read answers: <n>,<stat>[,[<lac>],[<ci>],[<AcT>],[<rac>][,<cause_type>,
// <reject_cause>]], for +CGREG read modes 4 and 5 the timers after them.
constexpr reg_line kAnswers[] = {
    {"modes", "mode0", "+CGREG: 0,1\r\n"},
    {"modes", "mode1", "+CGREG: 1,5\r\n"},
    {"modes", "mode2", "+CGREG: 2,1,\"1A2B\",\"01C3E4F5\",7\r\n"},
    {"modes", "mode2_rac", "+CGREG: 2,5,\"00C3\",\"0A2B3C4D\",2,\"01\"\r\n"},
    {"modes", "mode3", "+CGREG: 3,3,\"FFFE\",\"0FFFFFFF\",7,\"00\",0,11\r\n"},
    {"modes", "mode4",
     "+CGREG: 4,1,\"1A2B\",\"01C3E4F5\",7,\"01\",,,\"00100100\",\"01000111\"\r\n"},
    {"modes", "mode5",
     "+CGREG: 5,1,\"1A2B\",\"01C3E4F5\",7,\"01\",0,0,\"00100100\",\"01000111\",\"00000101\"\r\n"},

    {"access", "gsm", "+CGREG: 2,1,\"4E21\",\"0000A3B7\",0\r\n"},
    {"access", "egprs", "+CGREG: 2,5,\"4E21\",\"0000A3B8\",3,\"2C\"\r\n"},
    {"access", "utran", "+CGREG: 2,1,\"7D0A\",\"0B6F2A11\",2\r\n"},
    {"access", "hspa", "+CGREG: 2,1,\"7D0B\",\"0B6F2A13\",6\r\n"},
    {"access", "eutran", "+CGREG: 2,1,\"2F4C\",\"01A7C30E\",7\r\n"},

    {"zeros", "stat", "+CGREG: 2,01,\"001A\",\"0000C3E4\",02\r\n"},
    {"zeros", "all", "+CGREG: 002,005,\"000B\",\"00000F6A\",007\r\n"},

    {"blanks", "after_commas", "+CGREG: 2, 1, \"1A2B\", \"01C3E4F5\", 7\r\n"},
    {"blanks", "around", "+CGREG:  2 , 5 , \"1A2B\" , \"01C3E4F5\" , 2 \r\n"},
    {"blanks", "no_space", "+CGREG:2,1,\"FFFE\",\"0FFFFFFF\",2\r\n"},

    {"unquoted", "unquoted", "+CGREG: 2,1,1A2B,01C3E4F5,7\r\n"},
    {"unquoted", "short", "+CGREG: 2,5,\"2B\",\"E4F5\",0\r\n"},

    {"missing", "location", "+CGREG: 2,1,,,7\r\n"},
    {"missing", "all", "+CGREG: 2,0,,,\r\n"},
    {"missing", "rac", "+CGREG: 3,1,\"3A9F\",\"0C1D2E3F\",7,,0,0\r\n"},
    {"missing", "stat_only", "+CGREG: 2,4\r\n"},

    {"crlf", "around", "\r\n+CGREG: 2,1,\"1A2B\",\"01C3E4F5\",7\r\n\r\nOK\r\n"},
    {"crlf", "short", "\r\n+CGREG: 0,1\r\n\r\nOK\r\n"},

    // The first +CGREG line is read, also when a +CEREG line or a code
    // comes before it.
    {"two", "cereg_cgreg",
     "+CEREG: 2,1,\"3A9F\",\"0C1D2E3F\",7\r\n+CGREG: 2,1,\"1A2B\",\"01C3\",2\r\n"},
    {"two", "code_first",
     "+CGREG: 1,\"1A2B\",\"01C3E4F5\",7\r\n+CGREG: 2,1,\"1A2B\",\"01C3E4F5\",7\r\n"},

    // Without a +CGREG line, the first +CEREG line; "+CREG" is neither.
    {"fallback", "cereg_only", "+CEREG: 2,1,\"3A9F\",\"0C1D2E3F\",7\r\n"},
    {"fallback", "creg_then_cereg",
     "+CREG: 2,1,\"1A2B\",\"01C3E4F5\",7\r\n+CEREG: 2,1,\"3A9F\",\"0C1D2E3F\",7\r\n"},
    {"fallback", "no_line", "+CREG: 2,1\r\n"},

    // A +C5GREG line is no registration line of the read.
    {"c5greg", "c5greg_first",
     "+C5GREG: 2,1,\"00A1B2\",\"00A1B2C3D\",11,2,\"01\"\r\n+CGREG: 2,1,\"1A2B\",\"01C3E4F5\",7\r\n"},
    {"c5greg", "c5greg_only", "+C5GREG: 2,1,\"00A1B2\",\"00A1B2C3D\",11\r\n+CEREG: 2,1\r\n"},
};

} // namespace

std::span<const reg_form> reg_forms() {
    return kForms;
}

std::span<const reg_line> reg_codes() {
    return kCodes;
}

std::span<const reg_line> reg_answers() {
    return kAnswers;
}
