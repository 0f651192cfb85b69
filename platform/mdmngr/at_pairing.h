/*
 * Which command a line from a modem belongs to, for a client that writes one
 * command line at a time and gives up on it at a time limit (TtyModem).
 *
 * A modem answers the lines written to it in order, each with one final
 * result code, however late.  So once a command has been given up, the
 * channel is out of step: the command is owed a final result code, and a
 * marker ("AT") goes out whose final result code, counted behind those still
 * owed, ends the discard.  Until then every line is dropped except a code a
 * subscription wants whose prefix is not a response prefix of the command
 * given up (a late "+CGREG: 2,1" is not a code), and no new command goes out.
 * A marker unanswered for a whole time limit is followed by another one (the
 * modem may have lost it).  When the modem has answered everything but
 * markers and then stays silent for half a time limit, the markers are taken
 * as lost: those owed are forgotten and a fresh one is counted alone.  After
 * kMaxOwed markers without an end the count starts over the same way.
 *
 * Not thread-safe; the caller serialises the calls.  Time is passed in, so a
 * test or a fuzzer can drive it without waiting.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mdmngr/mdmngr_host.h"

namespace mdmngr {

class AtPairing {
  public:
    using Clock = std::chrono::steady_clock;
    /* The marker: every V.250 modem answers it OK, and it changes nothing. */
    static constexpr std::string_view kMarker = "AT";
    static constexpr size_t kMaxOwed = 64;
    /* The intermediate lines of one answer are kept up to this many bytes;
     * the answer's record holds 4099 characters, so nothing that reaches the
     * entity is lost. */
    static constexpr size_t kMaxAnswerBytes = 64 * 1024;

    /* Whether a code subscription wants a line. */
    class CodeTest {
      public:
        virtual bool is_code(std::string_view line) = 0;

      protected:
        ~CodeTest() = default;
    };

    enum class Use {
        answer,        /* an intermediate line of the command */
        echo,          /* the command's echo, skipped */
        code,          /* to the sink as unsolicited */
        dropped,       /* nobody's: out of step, a stray final, an answer too long */
        counted,       /* out of step: a final result code owed to a line, dropped */
        ended,         /* the command's final result code: done() */
        resynchronised /* the final result code that ended the discard: in_step() */
    };

    AtPairing(CodeTest &codes, std::chrono::milliseconds limit) : codes_(codes), limit_(limit) {}

    /* Where a line from the modem goes (received at now). */
    Use take_line(std::string_view line, Clock::time_point now);

    bool in_step() const { return !out_of_step_; }
    /* A command is about to be written (in step, none running). */
    void begin(std::string_view cmd, Clock::time_point now);
    /* The command was not written at all: forget it. */
    void abandon();
    /* The command ran out of time or was interrupted after (part of) it went
     * out: it is owed, and the channel is out of step. */
    void give_up();
    bool running() const { return active_; }
    bool done() const { return done_; }
    /* The finished command's outcome (done() must be true). */
    AtOutcome take_outcome();

    /* Out of step: whether a marker is to be written now.  When true, call
     * marker_written before writing it and marker_unsent if nothing of it
     * could be written. */
    bool marker_wanted(Clock::time_point now);
    void marker_written(Clock::time_point now);
    void marker_unsent();
    /* When marker_wanted may next turn true; max() when in step. */
    Clock::time_point marker_due() const;

    void reset();

  private:
    struct Owed {
        bool marker;
        Clock::time_point sent;
        uint64_t finals_before; /* finals_ when it went out */
    };

    Use take_out_of_step(std::string_view line, Clock::time_point now);
    /* Only markers are owed, and the modem has sent a final result code
     * since the oldest of them went out. */
    bool answered_up_to_markers() const;
    /* Forgets every owed line; the channel stays out of step. */
    void forget(const char *why);
    /* When the newest marker still owed went out; nothing when none is. */
    std::optional<Clock::time_point> newest_marker() const;

    CodeTest &codes_;
    const std::chrono::milliseconds limit_;

    /* The command being run. */
    bool active_ = false;
    bool done_ = false;
    bool echo_seen_ = false;
    bool answer_full_ = false;
    std::string cmd_;
    std::vector<std::string> prefixes_;
    size_t answer_bytes_ = 0;
    Clock::time_point sent_{};
    AtOutcome outcome_;

    /* Out of step: the lines still owed a final result code, oldest first
     * (the command given up, then markers), and the response prefixes of the
     * command given up, whose late lines are not codes. */
    bool out_of_step_ = false;
    std::deque<Owed> owed_;
    std::vector<std::string> stale_prefixes_;
    std::optional<Clock::time_point> last_final_;
    uint64_t finals_ = 0; /* final result codes taken out of step, all told */
    size_t dropped_ = 0;
};

} // namespace mdmngr
