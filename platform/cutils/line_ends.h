// Where a line of a text file ends.  "\n", "\r\n" and a lone "\r" each end
// a line, so a file saved with any system's line ends, or a terminal's
// capture that holds only carriage returns, reads as the lines it shows;
// "\r\n" is one end, so line numbers are those an editor shows.
#pragma once

#include <stddef.h>

#include <string_view>

namespace cutils {

// The first line end at or after pos, or npos.
inline size_t find_line_end(std::string_view text, size_t pos) {
    return text.find_first_of("\r\n", pos);
}

// Where the next line begins after the line end at text[end].
inline size_t after_line_end(std::string_view text, size_t end) {
    return text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? end + 2 : end + 1;
}

} // namespace cutils
