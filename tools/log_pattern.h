// The user's own description of a log's form, for the long tail of tools
// no reader knows: a regular expression for the lines the host sent and
// one for the lines the modem sent (--command-pattern, --modem-pattern),
// or both in a format file (--log-format-file):
//
//     # our test rig's trace
//     name = rig trace
//     command = ^TX (.*)$
//     modem = ^RX (.*)$
//
// A pattern is a POSIX extended regular expression; its first group is
// the text (the whole match when it has none).  Back-references are
// refused: they are what lets a match cost time without bound; without
// them glibc's matcher costs at worst the square of the line (half a
// second on 16 KiB of "a" for "(a|aa)*b"), so a pattern is tried only on
// lines of at most kMaxPatternLineBytes (4 KiB: 30 ms at worst).
#pragma once

#include <regex.h>

#include <memory>
#include <string>
#include <string_view>

#include "tools/replay_log.h"

namespace nwhost {

class LogPattern {
  public:
    LogPattern() = default;
    ~LogPattern();
    LogPattern(const LogPattern &) = delete;
    LogPattern &operator=(const LogPattern &) = delete;

    // 0; -1 with why not in *error (what names the pattern in it).
    int compile(const std::string &text, const std::string &what, std::string *error);
    bool empty() const { return !compiled_; }
    // Whether line matches; *text is the first group, or the whole match.
    bool match(std::string_view line, std::string_view *text) const;

  private:
    regex_t regex_{};
    bool compiled_ = false;
};

struct LogPatterns {
    std::string description; // "the patterns of --command-pattern", "rig trace (FILE)"
    LogPattern command;
    LogPattern modem;
};

// The patterns the options give, in *out; 0, or -1 with why in *error.
// No pattern at all leaves *out empty and is no error.
int load_log_patterns(const ReplayLogOptions &options, LogPatterns *out, std::string *error);

} // namespace nwhost
