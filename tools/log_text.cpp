/*
 * Cuts blanks off log text, turns written-out escapes into the bytes they stand for, and tells
 * commands, results and codes apart by what the text says. No state is kept between calls.
 * Trimming returns a view into the caller's text, which must outlive it, while unescaping builds a
 * new string. The tests for commands and codes start at the very first character, so leading
 * blanks and times have to be cut off beforehand.
 */
#include "tools/log_text.h"

#include <ctype.h>

#include "platform/mdmngr/at_lines.h"

namespace nwhost {

namespace {

// Unsolicited codes without a prefix character, as modems' manuals list
// them (V.250's RING; the start-up and power-down notices of common
// modules).
constexpr std::string_view kBareCodes[] = {
    "RING", "RDY", "Call Ready", "SMS Ready", "NORMAL POWER DOWN", "POWERED DOWN"};

// Prefix characters of unsolicited codes: 27.007's '+' and the vendors'
// own ('^', '*', '%', '$', '#', '&').
constexpr std::string_view kCodeMarks = "+^*%$#&";

bool octal(char c) {
    return c >= '0' && c <= '7';
}

} // namespace

std::string_view log_trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

std::string log_unescape_angles(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        if (s.substr(i, 4) == "<CR>") {
            out += '\r';
            i += 4;
        } else if (s.substr(i, 4) == "<LF>") {
            out += '\n';
            i += 4;
        } else {
            out += s[i++];
        }
    }
    return out;
}

std::string log_unescape(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        const std::string_view at = s.substr(i);
        if (at.starts_with("<CR>") || at.starts_with("<LF>")) {
            out += at[1] == 'C' ? '\r' : '\n';
            i += 4;
        } else if (at.size() >= 2 && at[0] == '\\' && (at[1] == 'r' || at[1] == 'n')) {
            out += at[1] == 'r' ? '\r' : '\n';
            i += 2;
        } else if (at.size() >= 4 && at[0] == '\\' && octal(at[1]) && octal(at[2]) &&
                   octal(at[3]) && at[1] <= '3') {
            // "\015" is 0 * 64 + 1 * 8 + 5 = 13, a carriage return. The largest taken is "\377",
            // 255; a first digit above 3 would not fit a byte, so such text is copied as it is.
            out += static_cast<char>((at[1] - '0') * 64 + (at[2] - '0') * 8 + (at[3] - '0'));
            i += 4;
        } else {
            out += s[i++];
        }
    }
    return out;
}

std::string_view log_first_line(std::string_view text) {
    // Without a line end the count is npos, and substr takes the whole text.
    return log_trim(text.substr(0, cutils::find_line_end(text, 0)));
}

bool is_at_command(std::string_view text) {
    return text.size() >= 2 && (text[0] == 'A' || text[0] == 'a') &&
           (text[1] == 'T' || text[1] == 't');
}

bool is_final_result(std::string_view text) {
    return mdmngr::at_final_kind(text) != mdmngr::FinalKind::none;
}

bool is_code_line(std::string_view text) {
    // The letter after the mark keeps out numbers such as "+1". The cast is needed because isalpha
    // is undefined for a negative char other than EOF.
    if (text.size() >= 2 && kCodeMarks.find(text[0]) != std::string_view::npos &&
        isalpha(static_cast<unsigned char>(text[1])))
        return true;
    for (std::string_view bare : kBareCodes)
        if (text == bare)
            return true;
    return false;
}

bool has_control_bytes(std::string_view text) {
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass for less than 0x20;
        // as unsigned, UTF-8 text is not taken for control bytes.
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t') || u == 0x7f)
            return true;
    }
    return false;
}

} // namespace nwhost
