// The exchange a log shows, put together from what a form's reader finds
// in it: the commands the host sent and the lines the modem sent, each on
// a channel (a port) of its own.  Here the rule is kept that tells an
// unsolicited code from an answer, whatever the form:
//
//  - a modem line while no command is pending on its channel, or after
//    the command's final result, is an unsolicited code;
//  - what comes between a command and its final result is its answer:
//    the modem's echo of the command is passed over, and a "+XXX:" line
//    of another prefix than the command's response is a code the modem
//    sent in the middle of the answer (27.007 cannot tell more);
//  - after the modem's "> " prompt, what the host sends is the command's
//    data (an SMS), not a command of its own;
//  - a final result with no command pending answers nothing and is
//    passed over; a command that gets no final result before the next
//    one on its channel, or before the log ends, is recorded without one.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

#include "tools/limits.h"
#include "tools/replay_log.h"
#include "tools/text_pool.h"

namespace nwhost {

class AtTranscript {
  public:
    AtTranscript(TextPool &texts, std::vector<ReplayItem> &items) : texts_(texts), items_(items) {}

    // A command the host sent.  may_be_echo: the form cannot tell the
    // command from the modem's echo of it (a terminal), so the same text
    // again before any answer is the echo.
    void command(std::string_view cmd, size_t number, int64_t t, std::string_view channel = {},
                 bool may_be_echo = false);
    // One whole line the modem sent.
    void modem_line(std::string_view line, size_t number, int64_t t, std::string_view channel = {});
    // Bytes the modem sent, which may hold part of a line or several; CR
    // and LF end lines.  "" or why they cannot be read.
    std::string modem_bytes(std::string_view bytes, size_t number, int64_t t,
                            std::string_view channel = {});
    bool command_pending(std::string_view channel = {});
    // The log's end: a line still being pieced together is taken as it
    // stands, a command still pending is recorded without a final result.
    void end(size_t last_line);
    // Past the limit on recorded items: the log is refused.
    bool full() const { return items_.size() > kMaxReplayItems; }

  private:
    struct Channel {
        std::string name;
        std::string rx; // a modem line still being pieced together
        bool pending = false;
        std::string cmd;
        std::vector<std::string> prefixes;
        std::string answer;
        size_t pending_line = 0;
        int64_t pending_t = 0;
        int64_t rx_t = 0; // when the modem's last bytes came
    };
    Channel &channel(std::string_view name);
    void line_on(Channel &ch, std::string_view line, size_t number, int64_t t);
    void close_exchange(Channel &ch, std::string_view final_line, size_t number);
    void add(ReplayItem::Kind kind, uint32_t text, uint32_t answer, size_t number, int64_t t);

    TextPool &texts_;
    std::vector<ReplayItem> &items_;
    std::vector<Channel> channels_;
};

} // namespace nwhost
