// What a log's line holds of AT text: its blanks, the escapes logs write
// line ends in, and whether a text is a command, a result or a code, for
// the forms that must tell the direction of a line by what it says.
#pragma once

#include <string>
#include <string_view>

#include "platform/cutils/line_ends.h"

namespace nwhost {

std::string_view log_trim(std::string_view s);

// ModemManager's "<CR>" and "<LF>" as the bytes.
std::string log_unescape_angles(std::string_view s);
// "<CR>", "<LF>", "\r", "\n" and a byte in three octal digits ("\015") as
// the bytes, as logs of the AT port write what they cannot show.
std::string log_unescape(std::string_view s);

// f(line) for each line of text, at the line ends a text file has
// (line_ends.h): empty ones among them too, and a last one without its end.
template <typename F> void for_each_line(std::string_view text, F f) {
    for (size_t pos = 0; pos < text.size();) {
        const size_t end = cutils::find_line_end(text, pos);
        f(text.substr(pos, end - pos));
        pos = end == std::string_view::npos ? text.size() : cutils::after_line_end(text, end);
    }
}
// A write up to its first line end, trimmed: the command it sends.
std::string_view log_first_line(std::string_view text);

// "AT..." in either case: what only the host sends (and the modem echoes).
bool is_at_command(std::string_view text);
// A final result code: OK, ERROR, +CME ERROR: ..., NO CARRIER ...
bool is_final_result(std::string_view text);
// A line only the modem sends unasked: "+CEREG: 1", "^MODE:3", "*EPSB: 1",
// "RING" or another of the few bare words modems send.
bool is_code_line(std::string_view text);
// A byte below the blank but the tab, or DEL: terminal noise, not text.
bool has_control_bytes(std::string_view text);

} // namespace nwhost
