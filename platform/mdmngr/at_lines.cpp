#include "platform/mdmngr/at_lines.h"

#include <array>
#include <cctype>
#include <optional>

namespace mdmngr {

namespace {

// Matched whole, so text after one of these makes it an ordinary line; the prefixes below let a
// number follow.
constexpr std::array<std::string_view, 5> kErrorCodes = {"ERROR", "NO CARRIER", "BUSY", "NO ANSWER",
                                                         "NO DIALTONE"};
constexpr std::array<std::string_view, 2> kErrorPrefixes = {"+CME ERROR:", "+CMS ERROR:"};

} // namespace

FinalKind at_final_kind(std::string_view line) {
    if (line == "OK")
        return FinalKind::ok;
    for (auto code : kErrorCodes)
        if (line == code)
            return FinalKind::error;
    for (auto prefix : kErrorPrefixes)
        if (at_starts_with(line, prefix))
            return FinalKind::error;
    return FinalKind::none;
}

// A ';' at the very end adds no empty part, but two in a row do: "A;;B" gives "A", "" and "B". An
// unclosed quote keeps the rest in one part.
std::vector<std::string_view> at_split_command_line(std::string_view line) {
    std::vector<std::string_view> parts;
    bool quoted = false;
    size_t start = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ';' && !quoted) {
            parts.push_back(line.substr(start, i - start));
            start = i + 1;
        }
    }
    if (start < line.size())
        parts.push_back(line.substr(start));
    return parts;
}

namespace {

// The extended command a part of a command line names ("+CGREG" of
// "+cgreg=2", with or without the line's "AT"), or nothing; *args gets what
// follows the name.
std::optional<std::string> extended_name(std::string_view part, std::string_view *args) {
    if (part.size() >= 2 && (part[0] == 'A' || part[0] == 'a') &&
        (part[1] == 'T' || part[1] == 't'))
        part.remove_prefix(2);
    if (part.empty() || part[0] != '+')
        return std::nullopt;
    size_t end = 1;
    while (end < part.size() && std::isalnum(static_cast<unsigned char>(part[end])))
        ++end;
    if (end == 1)
        return std::nullopt;
    std::string name(part.substr(0, end));
    for (auto &c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    *args = part.substr(end);
    return name;
}

std::vector<std::string> prefixes_of(std::string_view line, bool reads_only) {
    std::vector<std::string> prefixes;
    for (auto part : at_split_command_line(line)) {
        std::string_view args;
        std::optional<std::string> name = extended_name(part, &args);
        if (!name || (reads_only && args != "?" && args != "=?"))
            continue;
        bool seen = false;
        for (const auto &p : prefixes)
            seen = seen || p == *name;
        if (!seen)
            prefixes.push_back(std::move(*name));
    }
    return prefixes;
}

constexpr std::array<std::string_view, 4> kRegistrationPrefixes = {
    "+CREG:", "+CGREG:", "+CEREG:", "+C5GREG:"};

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

bool all_digits(std::string_view text) {
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

std::vector<std::string> at_response_prefixes(std::string_view line) {
    return prefixes_of(line, false);
}

std::vector<std::string> at_read_prefixes(std::string_view line) {
    return prefixes_of(line, true);
}

RegistrationForm at_registration_form(std::string_view line) {
    std::string_view fields;
    bool named = false;
    for (auto prefix : kRegistrationPrefixes) {
        if (at_starts_with(line, prefix)) {
            fields = line.substr(prefix.size());
            named = true;
        }
    }
    if (!named)
        return RegistrationForm::neither;
    const size_t first_end = fields.find(',');
    if (first_end == std::string_view::npos || !all_digits(trimmed(fields.substr(0, first_end))))
        return RegistrationForm::code;
    fields.remove_prefix(first_end + 1);
    const size_t second_end = fields.find(',');
    if (!all_digits(trimmed(fields.substr(0, second_end))))
        return RegistrationForm::code;
    if (second_end == std::string_view::npos)
        return RegistrationForm::read_answer;
    const std::string_view third = trimmed(fields.substr(second_end + 1));
    return third.empty() || third.front() == '"' || third.front() == ','
               ? RegistrationForm::read_answer
               : RegistrationForm::code;
}

AtLineFramer::Took AtLineFramer::take(std::string_view &in) {
    // The line handed out last is cleared only now, which is what keeps the view from line() valid
    // between calls.
    if (complete_) {
        partial_.clear();
        nuls_ = 0;
        complete_ = false;
    }
    while (!in.empty()) {
        const char c = in.front();
        if (c == '\r' || c == '\n') {
            in.remove_prefix(1);
            skipping_ = false;
            if (!partial_.empty()) {
                complete_ = true;
                return Took::line;
            }
            // A line of nothing but NUL bytes counts as empty, and its count must not pass to the
            // next line.
            nuls_ = 0;
            continue;
        }
        if (c == '\0') {
            in.remove_prefix(1);
            nuls_ += skipping_ ? 0 : 1;
            continue;
        }
        size_t run = 1;
        while (run < in.size() && in[run] != '\r' && in[run] != '\n' && in[run] != '\0')
            ++run;
        // Tested before appending, so partial_ never outgrows the limit: with 4000 bytes held, a
        // run of 96 fits and one of 97 makes the line overlong.
        if (!skipping_ && partial_.size() + run > kAtMaxLine) {
            in.remove_prefix(run);
            partial_.clear();
            nuls_ = 0;
            skipping_ = true;
            return Took::overlong;
        }
        if (!skipping_)
            partial_.append(in.data(), run);
        in.remove_prefix(run);
    }
    return Took::nothing;
}

size_t AtLineFramer::drop_partial() {
    if (complete_ || skipping_)
        return 0;
    const size_t dropped = partial_.size() + nuls_;
    if (dropped > 0) {
        partial_.clear();
        nuls_ = 0;
        // Without this the tail still to come would be framed as a line of its own.
        skipping_ = true;
    }
    return dropped;
}

void AtLineFramer::reset() {
    partial_.clear();
    nuls_ = 0;
    complete_ = false;
    skipping_ = false;
}

} // namespace mdmngr
