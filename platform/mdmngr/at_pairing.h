// Which command a line from a modem belongs to, for a client that writes one
// command line at a time and gives up on it at a time limit (TtyModem).
//
// Lines are tied to the command by its response prefixes, as gatchat ties
// them: a line that begins with one of them is the command's, a final result
// code ends it.  A modem answers the lines written to it in order, each with
// one final result code, however late; what it sends beside them (a stray
// final result code, a late answer) is told apart as follows.  A line in the
// answer form of a registration read (at_registration_form) is never a code.
//
// Doubt.  A command that reads a value ("+CGREG?") and ends without an
// information line of its prefix may have been ended by a stray final
// result code, its own answer still to come.  Until the next command ends
// (the modem answers in order), or for one time limit at most, its prefix is
// in doubt: a line of that prefix in answer form that arrives while no
// command of that prefix runs is its late answer, dropped, and the final
// result code after it is the late command's, not the running one's.  A
// command that shares the doubtful prefix goes out only after a marker, so a
// late answer cannot pass for its own.
//
// Out of step.  Once a command has been given up, or a marker is to settle
// a doubt, the lines still owed a final result code are counted: the command
// given up, and the marker ("AT") that goes out, whose final result code,
// counted behind those still owed, ends the discard.  A marker is answered
// OK, so an error is never counted for one.  Until then every line is
// dropped except a code a subscription wants that is not in answer form for
// a prefix of a command that may still answer (a late "+CGREG: 2,1" is not a
// code), and no new command goes out.  A marker unanswered for a whole time
// limit is followed by another one (the modem may have lost it).  When the
// modem has answered everything but markers and then stays silent for half a
// time limit, the markers are taken as lost: those owed are forgotten and a
// fresh one is counted alone.  After kMaxOwed markers without an end the
// count starts over the same way.
//
// Not thread-safe; the caller serialises the calls.  Time is passed in, so a
// test or a fuzzer can drive it without waiting.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mdmngr/at_lines.h"
#include "platform/mdmngr/mdmngr_host.h"

namespace mdmngr {

class AtPairing {
  public:
    using Clock = std::chrono::steady_clock;
    // The marker: every V.250 modem answers it OK, and it changes nothing.
    static constexpr std::string_view kMarker = "AT";
    static constexpr size_t kMaxOwed = 64;
    // The intermediate lines of one answer are kept up to this many bytes;
    // the answer's record holds 4099 characters, so nothing that reaches the
    // entity is lost.
    static constexpr size_t kMaxAnswerBytes = 64 * 1024;

    // Whether a code subscription wants a line.
    class CodeTest {
      public:
        virtual bool is_code(std::string_view line) = 0;

      protected:
        ~CodeTest() = default;
    };

    enum class Use {
        answer,        // an intermediate line of the command
        echo,          // the command's echo, skipped
        code,          // to the sink as unsolicited
        dropped,       // nobody's: out of step, a stray or late line, an answer too long
        counted,       // out of step: a final result code owed to a line, dropped
        ended,         // the command's final result code: done()
        resynchronised // the final result code that ended the discard: in_step()
    };

    AtPairing(CodeTest &codes, std::chrono::milliseconds limit) : codes_(codes), limit_(limit) {}

    // Where a line from the modem goes (received at now).
    Use take_line(std::string_view line, Clock::time_point now);

    // cmd is about to go out: when an answer still owed could pass for its
    // own (a prefix in doubt or a late answer still arriving), the channel
    // goes out of step until a marker is answered.
    void settle_before(std::string_view cmd, Clock::time_point now);
    bool in_step() const { return !out_of_step_; }
    // Why the channel is out of step: "a timeout", or the command that
    // ended without its answer.
    const std::string &out_of_step_why() const { return out_of_step_why_; }
    // A command is about to be written (in step, none running).
    void begin(std::string_view cmd, Clock::time_point now);
    // The command was not written at all: forget it.
    void abandon();
    // The command ran out of time or was interrupted after (part of) it went
    // out: it is owed, and the channel is out of step.
    void give_up();
    bool running() const { return active_; }
    bool done() const { return done_; }
    // The finished command's outcome (done() must be true).
    AtOutcome take_outcome();

    // Out of step: whether a marker is to be written now.  When true, call
    // marker_written before writing it and marker_unsent if nothing of it
    // could be written.
    bool marker_wanted(Clock::time_point now);
    void marker_written(Clock::time_point now);
    void marker_unsent();
    // When marker_wanted may next turn true; max() when in step.
    Clock::time_point marker_due() const;

    void reset();

  private:
    struct Owed {
        bool marker;
        Clock::time_point sent;
        uint64_t finals_before; // finals_ when it went out
    };
    // A command whose answer may come after it ended.
    struct Unsettled {
        std::string cmd;
        std::vector<std::string> prefixes;
        Clock::time_point sent;
    };

    Use take_out_of_step(std::string_view line, Clock::time_point now);
    Use take_final(std::string_view line, FinalKind kind);
    Use take_answer_line(std::string_view line);
    // A line in answer form for the prefix in doubt starts that command's
    // late answer: the doubt moves to late_.  False when line is none.
    bool starts_late_answer(std::string_view line, Clock::time_point now);
    // Forgets a doubt that a modem answering in time has settled: the
    // command went out a whole time limit ago.
    void expire_doubt(Clock::time_point now);
    // Only markers are owed, and the modem has sent a final result code
    // since the oldest of them went out.
    bool answered_up_to_markers() const;
    // Forgets every owed line; the channel stays out of step.
    void forget(const char *why);
    // When the newest marker still owed went out; nothing when none is.
    std::optional<Clock::time_point> newest_marker() const;
    // Out of step from now; why names the cause in the log.
    void leave_step(std::string why, Clock::time_point now);
    // Out of step: the late answer arriving is owed a final result code,
    // and its prefixes are no codes until the channel is in step again.
    void owe_late_answer(Clock::time_point now);
    void back_in_step();

    CodeTest &codes_;
    const std::chrono::milliseconds limit_;

    // The command being run.
    bool active_ = false;
    bool done_ = false;
    bool echo_seen_ = false;
    bool answer_full_ = false;
    bool own_answer_seen_ = false; // a line of one of its prefixes, in answer form
    std::string cmd_;
    std::string previous_cmd_; // the command line sent before
    std::vector<std::string> prefixes_;
    size_t answer_bytes_ = 0;
    Clock::time_point sent_{};
    AtOutcome outcome_;

    // In step: the last command, when it ended without its answer, and a
    // command whose late answer is arriving, owed the next final result
    // code.  Each command that ends settles what came before it.
    std::optional<Unsettled> doubt_;
    std::optional<Unsettled> late_;

    // Out of step: the lines still owed a final result code, oldest first
    // (the command given up, then markers), and the response prefixes of the
    // commands that may still answer, whose late lines are not codes.
    bool out_of_step_ = false;
    std::string out_of_step_why_;
    std::deque<Owed> owed_;
    std::vector<std::string> stale_prefixes_;
    std::optional<Clock::time_point> last_final_;
    uint64_t finals_ = 0; // final result codes taken out of step, all told
    size_t dropped_ = 0;
};

} // namespace mdmngr
