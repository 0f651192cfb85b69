// Line-level rules of an AT command exchange (ITU-T V.250, 3GPP TS 27.007)
// that the simulated and the real modem share, and the framing of what a
// real modem sends into lines.
#pragma once

#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mdmngr {

enum class FinalKind {
    none,
    ok,
    error
};

// Whether line is a final result code: "OK", or one that ends a command
// with an error ("ERROR", "+CME ERROR: <n>", "+CMS ERROR: <n>", "NO CARRIER",
// "BUSY", "NO ANSWER", "NO DIALTONE").
FinalKind at_final_kind(std::string_view line);

// The parts of a command line split at ';' outside quotes, each with its
// "AT" prefix for the first: "AT+CGREG=3;+CGREG?" gives "AT+CGREG=3" and
// "+CGREG?".
std::vector<std::string_view> at_split_command_line(std::string_view line);

// The response prefixes of the extended commands of a line, once each:
// "AT+EOPS=3,2;+EOPS?" gives "+EOPS".
std::vector<std::string> at_response_prefixes(std::string_view line);

// The response prefixes of the parts of a line that read a value or ask
// for its range ("+CGREG?", "+CGREG=?"), which 27.007 answers with an
// information line of that prefix before OK: "AT+CGREG=3;+CGREG?" gives
// "+CGREG", "AT+CGREG=2" nothing.
std::vector<std::string> at_read_prefixes(std::string_view line);

// The registration codes whose read answer and unsolicited code share a
// prefix (+CREG, +CGREG, +CEREG, +C5GREG).  The read answers
// "<n>,<stat>[,...]" and the code reports "<stat>[,<area>,...]" with the
// area quoted or empty, so the second field tells them apart:
//   +CGREG: 2,1,"1A2B","01C3A1F0",2     read_answer
//   +CGREG: 1,"1A2B","01C3A1F0",2       code
//   +CGREG: 1                           code
// Any other line is neither.
enum class RegistrationForm {
    neither,
    read_answer,
    code
};
RegistrationForm at_registration_form(std::string_view line);

// True when line begins with prefix.
inline bool at_starts_with(std::string_view line, std::string_view prefix) {
    return line.substr(0, prefix.size()) == prefix;
}

// Cuts the bytes a modem sends into lines.  A line ends at "\r" or "\n"
// (V.250 frames a response as "\r\n<text>\r\n"; some modems send bare line
// feeds); empty lines are skipped.  NUL bytes are taken out, since a line
// goes on as a zero-terminated text.  A line longer than kAtMaxLine bytes is
// dropped whole, up to its line end, and so is the rest of a line given up
// with drop_partial: no piece of a line is ever taken for a line of its own.
// Memory stays within kAtMaxLine bytes whatever the input.
constexpr size_t kAtMaxLine = 4096;

class AtLineFramer {
  public:
    enum class Took {
        nothing,  // the input is used up, no line complete
        line,     // line() holds a complete line
        overlong, // a line grew past kAtMaxLine; the rest of it is dropped
    };

    // Takes bytes from the front of in, up to the end of the next complete
    // line or the point where a line turns out overlong, or all of it.
    Took take(std::string_view &in);
    // The line last taken, valid until the next call.
    std::string_view line() const { return complete_ ? std::string_view(partial_) : ""; }
    // How many NUL bytes were taken out of that line.
    size_t nuls_removed() const { return complete_ ? nuls_ : 0; }
    // Gives up the unfinished line, and the rest of it still to come: the
    // number of its bytes so far (NUL bytes included); 0 when there was none.
    size_t drop_partial();
    // Forgets everything, as for a new device.
    void reset();

  private:
    std::string partial_;
    size_t nuls_ = 0;
    bool complete_ = false; // partial_ holds a whole line handed out
    bool skipping_ = false; // dropping up to the next line end
};

// The whole of text as a decimal int, or nothing.
inline std::optional<int> at_parse_int(std::string_view text) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace mdmngr
