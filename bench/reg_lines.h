// The benchmarks' corpus: registration lines in the forms modems send, after
// 3GPP TS 27.007's +CGREG, +CEREG and +C5GREG.  Each line belongs to one
// form, and the figures are given per form as well as over the whole corpus,
// so a parser cannot look well on the forms it likes and hide the others.
// Every parser probe runs on these lines, and the one-pass baseline on the
// same lines in the same binary.
#pragma once

#include <span>

struct reg_form {
    const char *id;    // in probe names: code_steps/<form>/<line>
    const char *title; // in the tables
};

struct reg_line {
    const char *form; // a reg_form id
    const char *name;
    const char *text;
};

// The forms, in the order the tables show them.
std::span<const reg_form> reg_forms();
// Codes, as the text of an event 104: one line, or what a modem manager
// hands on around it (line breaks, a second code).
std::span<const reg_line> reg_codes();
// Read answers, as the data of an AT answer record: every line ended by
// "\r\n", sometimes led by one or followed by the final result code.
std::span<const reg_line> reg_answers();
