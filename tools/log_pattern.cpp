/*
 * Turns a user's regular expressions into matchers for log lines and gathers the pair of them,
 * from two options or from one format file but not from both. A text is checked for length and
 * back-references before regcomp sees it, and only a compiled pattern can match. Loading stops
 * with -1 at the first failure; options that name no pattern are a success and leave the output
 * untouched.
 */
#include "tools/log_pattern.h"

#include "platform/cutils/line_ends.h"
#include "tools/input_file.h"
#include "tools/log_text.h"

namespace nwhost {

namespace {

// A format file and a pattern are a few lines a user writes.
constexpr size_t kMaxFormatFileBytes = 65536;
constexpr size_t kMaxPatternBytes = 4096;

// Whether a pattern refers back to a group: "\1" to "\9" outside a
// bracket expression, where a backslash is itself.
bool has_back_reference(std::string_view p) {
    bool bracket = false;
    for (size_t i = 0; i < p.size(); ++i) {
        // bracket turns true only at a '[' before i, so p[i - 1] exists; p[i - 2] is read only
        // when p[i - 1] is a '^', which comes after that '['.
        if (bracket) {
            // "[]a]" and "[^]a]": a ']' first is one of the set.
            if (p[i] == ']' && !(p[i - 1] == '[' || (p[i - 1] == '^' && p[i - 2] == '[')))
                bracket = false;
        } else if (p[i] == '[') {
            bracket = true;
        } else if (p[i] == '\\' && i + 1 < p.size()) {
            if (p[i + 1] >= '1' && p[i + 1] <= '9')
                return true;
            // Steps over the escaped character: in "\\1" the second backslash is used up here and
            // the 1 is plain text, and "\[" opens no bracket.
            ++i;
        }
    }
    return false;
}

} // namespace

LogPattern::~LogPattern() {
    if (compiled_)
        regfree(&regex_);
}

int LogPattern::compile(const std::string &text, const std::string &what, std::string *error) {
    if (text.empty()) {
        *error = what + ": an empty pattern would match every line";
        return -1;
    }
    if (text.size() > kMaxPatternBytes) {
        *error = what + ": a pattern longer than " + std::to_string(kMaxPatternBytes) + " bytes";
        return -1;
    }
    if (has_back_reference(text)) {
        *error = what + ": back-references (\\1 ... \\9) are not taken";
        return -1;
    }
    // The old expression is freed and compiled_ cleared before regcomp writes over regex_, so a
    // failure below leaves an empty pattern that the destructor does not free. A text refused
    // above leaves the earlier pattern in force.
    if (compiled_) {
        regfree(&regex_);
        compiled_ = false;
    }
    const int rc = regcomp(&regex_, text.c_str(), REG_EXTENDED);
    if (rc != 0) {
        char why[256];
        regerror(rc, &regex_, why, sizeof why);
        *error = what + ": not a regular expression (POSIX extended): " + why;
        return -1;
    }
    compiled_ = true;
    return 0;
}

bool LogPattern::match(std::string_view line, std::string_view *text) const {
    if (!compiled_)
        return false;
    // REG_STARTEND: the line as it is, without a copy to end it.
    regmatch_t m[2];
    // m[0] is read as the range to search and then overwritten with the match, so it is set before
    // the call.
    m[0].rm_so = 0;
    m[0].rm_eo = static_cast<regoff_t>(line.size());
    if (regexec(&regex_, line.data(), 2, m, REG_STARTEND) != 0)
        return false;
    // A group that took no part in the match has offset -1: "(a)|b" on "b" gives the whole match,
    // while "^TX (.*)$" on "TX AT" gives the bytes from 3 up to 5, "AT".
    const regmatch_t &g = regex_.re_nsub > 0 && m[1].rm_so >= 0 ? m[1] : m[0];
    *text = line.substr(static_cast<size_t>(g.rm_so), static_cast<size_t>(g.rm_eo - g.rm_so));
    return true;
}

int load_log_patterns(const ReplayLogOptions &options, LogPatterns *out, std::string *error) {
    const bool by_option = !options.command_pattern.empty() || !options.modem_pattern.empty();
    if (by_option && !options.format_file.empty()) {
        *error = "--log-format-file gives the patterns: not --command-pattern or --modem-pattern "
                 "besides";
        return -1;
    }
    if (by_option) {
        out->description = "the lines --command-pattern and --modem-pattern describe";
        if (!options.command_pattern.empty() &&
            out->command.compile(options.command_pattern, "--command-pattern", error) != 0)
            return -1;
        if (!options.modem_pattern.empty() &&
            out->modem.compile(options.modem_pattern, "--modem-pattern", error) != 0)
            return -1;
        return 0;
    }
    if (options.format_file.empty())
        return 0;

    std::string text, name;
    if (read_input(options.format_file, kMaxFormatFileBytes, &text, &name, error) != 0)
        return -1;
    std::string form_name = "the form";
    size_t number = 0;
    for (size_t pos = 0; pos < text.size();) {
        const size_t end = cutils::find_line_end(text, pos);
        const std::string_view line = log_trim(std::string_view(text).substr(pos, end - pos));
        pos = end == std::string::npos ? text.size() : cutils::after_line_end(text, end);
        // Counted before blank lines and comments are skipped, so that a message gives the line's
        // place in the file.
        const std::string where = name + ":" + std::to_string(++number);
        if (line.empty() || line[0] == '#')
            continue;
        // Only the first '=' splits, so a pattern may hold more of them. A line without one is all
        // key with an empty value: compile then refuses a bare "command" as an empty pattern, and
        // the last branch refuses a bare "name".
        const size_t eq = line.find('=');
        const std::string_view key =
            eq == std::string_view::npos ? line : log_trim(line.substr(0, eq));
        const std::string value(eq == std::string_view::npos ? "" : log_trim(line.substr(eq + 1)));
        if (key == "name" && !value.empty()) {
            form_name = value;
        } else if (key == "command" || key == "modem") {
            LogPattern &p = key == "command" ? out->command : out->modem;
            if (!p.empty()) {
                *error = where + ": a second " + std::string(key) + " pattern";
                return -1;
            }
            if (p.compile(value, where + ": " + std::string(key), error) != 0)
                return -1;
        } else {
            *error = where + ": neither 'name = TEXT', 'command = PATTERN' nor 'modem = PATTERN'";
            return -1;
        }
    }
    if (out->command.empty() && out->modem.empty()) {
        *error = name + ": no 'command = PATTERN' or 'modem = PATTERN' line";
        return -1;
    }
    out->description = form_name + " (" + name + ")";
    return 0;
}

} // namespace nwhost
