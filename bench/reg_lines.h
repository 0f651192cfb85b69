// Registration lines as modems send them, after 3GPP TS 27.007's +CGREG,
// +CEREG and +C5GREG: unsolicited codes of report modes 1 to 3 (mode 0
// sends none) and read answers of modes 0 to 3, with the variations modems
// show.  Every
// parser benchmark runs on these and on the one-pass baseline alike.
#pragma once

#include <span>

struct reg_line {
    const char *name;
    const char *text;
};

// Codes, as the modem manager delivers them: one line, no line break.
std::span<const reg_line> reg_codes();
// Read answers, as the data of an AT answer record: every intermediate line
// followed by "\r\n", sometimes led by one; the last has no registration
// line at all.
std::span<const reg_line> reg_answers();
