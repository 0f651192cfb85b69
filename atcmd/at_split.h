// Text operations on AT answers and codes (3GPP TS 27.007 parameter lists).
// They work in place on the caller's writable text, or on a view of a text
// they leave alone, and allocate nothing.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <optional>
#include <span>
#include <string_view>

// Splits text into at most max_fields fields; returns how many, and points
// argv[0..count-1] into text.  Entries beyond the count are not written.
int32_t nwmngr_split_argv(char *text, int32_t max_fields, char **argv);

// The same fields of text as views, at most fields.size() of them; returns
// how many.  The text is left as it is, so a view ends where the in-place
// form would write its zero.
int32_t nwmngr_split_fields(const char *text, std::span<std::string_view> fields);

// Where the parameters start behind an answer's prefix: its characters, e.g.
// nwmngr_prefix_len("+CGREG:") is 7.
template <size_t N> constexpr size_t nwmngr_prefix_len(const char (&/*prefix*/)[N]) {
    return N - 1;
}

// nwmngr_split_argv on what follows the first prefix_len characters of text;
// a text shorter than that holds no fields (0, argv untouched).
int32_t nwmngr_split_after(char *text, size_t prefix_len, int32_t max_fields, char **argv);

// The first "+CGREG" line of text, else the first "+CEREG" line, up to its
// line break, as a view into text, which stays as it is; nothing (and an
// error line with the whole text) when neither occurs.
std::optional<std::string_view> get_the_urc_raw_data(std::string_view text);
