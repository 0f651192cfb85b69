/*
 * Line-level rules of an AT command exchange (ITU-T V.250, 3GPP TS 27.007)
 * that the simulated and the real modem share.
 */
#pragma once

#include <charconv>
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

/* Whether line is a final result code: "OK", or one that ends a command
 * with an error ("ERROR", "+CME ERROR: <n>", "+CMS ERROR: <n>", "NO CARRIER",
 * "BUSY", "NO ANSWER", "NO DIALTONE"). */
FinalKind at_final_kind(std::string_view line);

/* The parts of a command line split at ';' outside quotes, each with its
 * "AT" prefix for the first: "AT+CGREG=3;+CGREG?" gives "AT+CGREG=3" and
 * "+CGREG?". */
std::vector<std::string_view> at_split_command_line(std::string_view line);

/* The response prefixes of the extended commands of a line, once each:
 * "AT+EOPS=3,2;+EOPS?" gives "+EOPS". */
std::vector<std::string> at_response_prefixes(std::string_view line);

/* True when line begins with prefix. */
inline bool at_starts_with(std::string_view line, std::string_view prefix) {
    return line.substr(0, prefix.size()) == prefix;
}

/* The whole of text as a decimal int, or nothing. */
inline std::optional<int> at_parse_int(std::string_view text) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace mdmngr
