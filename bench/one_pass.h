// The baseline that the parser probes are measured against, run on the same
// text in the same binary.  It does the work the entity's parse does and
// gives the same outputs, written as plainly as a parser can be: one pass,
// a byte at a time, over the slice that the entity's parse reads, so a
// ratio to it measures the implementation and not the corpus.
//
// What it does, in the one pass over a registration line:
//   - reads the name up to its colon, the way any line parser finds where
//     the parameters start;
//   - splits the parameters by the entity's splitter's rules: blanks before
//     a field skipped, a field in double quotes without them (a comma inside
//     it is the field's, what follows the closing quote up to the comma is
//     no field's), blanks before a comma dropped, an empty field between
//     commas, after a comma followed by blanks only, or of blanks only;
//   - gives each field as a view into the text, at most as many as the
//     caller's parse takes (4 for a code, 10 for a read answer);
//   - reads the status field's leading digits as a number;
//   - goes on to the line's end (its first CR, LF or zero), where the
//     entity's parse stops too.
// For a read answer it first finds the registration line as the read does:
// the first "+CGREG" line, else the first "+CEREG" line, looking at each '+'.
//
// What it does not do: copy anything, log, fill a record, read any number
// but the status (none of strtoul's blanks, sign or saturation), check a
// length limit, or call the C library.  Those stay in the probe's figure,
// where they belong to the entity's path.
#pragma once

#include <stdint.h>

#include <span>
#include <string_view>

struct one_pass_result {
    int32_t count;   // fields found, at most the span's size
    uint32_t status; // the status field's leading digits; 0 when it is absent
    const char *end; // the line's end
};

// A registration line from its first character; the status is field
// status_field (0 for a code, 1 for a read answer, whose first field is the
// report mode).
one_pass_result one_pass_line(const char *line, std::span<std::string_view> fields,
                              int32_t status_field);

// A read answer: its registration line as above, or no fields when it has none.
one_pass_result one_pass_answer(const char *answer, std::span<std::string_view> fields);
