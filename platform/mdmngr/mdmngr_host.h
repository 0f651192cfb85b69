// The host's modem manager: task TASK_ID_MDMNGR (105) on the framework
// stand-in, in front of a modem backend.
//
// Commands.  Each event 101 (atcmd_req_t, exactly 544 bytes) is run on the
// backend, one at a time in arrival order, and answered to its sender with a
// reply (tafe_event_alloc(request), id 102, tafe_task_send_ext_event) that
// carries an atcmd_rsp_t of exactly 4112 bytes:
//   priv_data  the request's, unchanged;
//   result     0 for OK; 1 for ERROR, +CME ERROR, +CMS ERROR, NO CARRIER and
//              the like, and for a command that ran into the backend's time
//              limit;
//   data       the intermediate lines in arrival order, each followed by
//              "\r\n", without the final result code and without a leading
//              line break: "+CGREG: 2,1\r\n" (empty when the command gave
//              none).  Every reader of the entity then finds a line's
//              parameters at the fixed index behind its prefix.  Lines that
//              do not fit the 4099 characters are cut (and logged).
// A request that is not exactly 544 bytes, whose cmd is not terminated inside
// its field, is empty, or holds a control character (a "\r" would start a
// second command at the modem) is not run: it is answered with result 1 and
// empty data, priv_data taken from its first 8 bytes when it has them, else 0.
// A backend that drops an answer (SimModem's drop knob) gets no 102 at all.
//
// Unsolicited codes.  Every line the backend reports as unsolicited, and
// every line injected with mdmngr_host_inject_urc, is delivered once to each
// code subscription (tafe_host_urc_subscriptions) whose prefix it begins with:
// a new event of the subscription's event id, sent from task 105 to the
// subscriber's task, with the payload atcmd_urc_t {text_len, mode = the
// subscription's mode, seq = running count of delivered lines from 1, text
// and its zero}; the event's length is 12 + text_len + 1.  A text longer than
// ATCMD_URC_TEXT_MAX - 1 is cut.  Mode 1 subscriptions get only lines that
// arrive unsolicited; mode 4 ones also get the intermediate lines of a
// command's response that begin with their prefix (delivered before the 102).
// Codes are sent from the backend's own thread (or the injecting one), never
// from the task's, so a command that waits on the modem does not hold them
// back.  A framework observer (tafe_host_set_observer) runs inside those
// sends and must not call back into this modem manager or its backend.
//
// Back-pressure.  Such a send waits while the subscriber's queue is full and
// it runs its handler (platform/tafe/tafe_host.h), and the backend's thread
// waits with it: a tty modem's reader stops reading, and the terminal's
// buffer and the modem's own flow control take what follows, as on a
// device.  A send refused because the queue is full while the subscriber
// waits in a receive (the main task waiting for an answer that the reader
// must find behind the codes) drops the code: the first of such a run is
// logged at error level, and how many the run dropped once a code gets
// through to that task again.  Every code event sent and every one dropped
// (for any reason) is counted; the counts are logged at the stop when any
// was dropped.  Nothing is dropped while the subscriber takes its events.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace mdmngr {

// The outcome of one command line at a backend.
struct AtOutcome {
    bool answered = true;           // false: no answer at all (SimModem's drop knob)
    bool ok = false;                // the final result code was OK
    bool timed_out = false;         // no final result code within the time limit (or interrupted);
                                    // false with ok false and no final line: the device is gone
    std::vector<std::string> lines; // intermediate lines, without line breaks
    std::string final_line; // "OK", "ERROR", "+CME ERROR: 30", ...; empty after a timeout or a drop
};

// A modem that runs AT command lines and reports unsolicited lines.
class ModemBackend {
  public:
    // Where a backend hands what the modem sends outside a response.
    class LineSink {
      public:
        // True when some code subscription has a prefix that line begins with.
        virtual bool is_code(std::string_view line) = 0;
        // A line that arrived unsolicited.
        virtual void on_code(std::string_view line) = 0;

      protected:
        ~LineSink() = default;
    };

    virtual ~ModemBackend() = default;

    // Runs one command line ("AT..." without "\r") and waits for its final
    // result code, at most command_timeout().
    virtual AtOutcome execute(std::string_view cmd) = 0;
    virtual std::chrono::milliseconds command_timeout() const = 0;
    // On: a waiting execute returns at once (timed out), and so does every
    // later one, until it is set off again.  For stopping the task.
    virtual void set_interrupted(bool on) = 0;

    // Null detaches; returns once no call into the previous sink runs.  The
    // sink must not call back into the backend.
    void attach(LineSink *sink);

  protected:
    bool sink_is_code(std::string_view line);
    void emit_code(std::string_view line);

  private:
    std::mutex sink_mu_;
    LineSink *sink_ = nullptr;
};

// ---------------------------------------------------------------------------
// SimModem: a simulated modem after 3GPP TS 27.007 for +CGREG, +CEREG and
// +C5GREG.
//
// Report modes n 0..3, set by "AT+CGREG=n" / "AT+CEREG=n" / "AT+C5GREG=n"
// ("=" alone: 0); mode 3 can be refused (ERROR).  Read answers ("AT+CGREG?"):
//   n 0, 1:  +CGREG: n,stat
//   n 2:     +CGREG: n,stat,"lac","ci",AcT[,"rac"]
//   n 3:     +CGREG: n,stat,"lac","ci",AcT,["rac"],cause_type,reject_cause
// the same for +CEREG with "tac" and without rac, and for +C5GREG with
// "tac" and the allowed NSSAI in place of rac:
//   n 2:     +C5GREG: n,stat,"tac","ci",AcT[,len,"nssai"]
//   n 3:     +C5GREG: n,stat,"tac","ci",AcT,[len],["nssai"],cause_type,reject_cause
// (len is <Allowed_NSSAI_length>, the octets of the S-NSSAIs as 24.501
// codes them).  lac/tac and ci are quoted hex; the location fields are left
// empty ("...,,,") when the state has no area (empty text).  An
// unsolicited code goes out on every change that the mode in force
// reports: n 1 a change of stat, "+CGREG: stat"; n 2 also of the location,
// "+CGREG: stat,"lac","ci",AcT[,"rac"]"; n 3 also of the cause, with
// ",cause_type,reject_cause" (rac empty when unset).
//
// 5GS.  In the 5GS-only state (a standalone 5G network: set_5gs_only)
// +CGREG and +CEREG report stat 0 without location or cause, whatever their
// own state holds; entering and leaving it is a change they report.  A
// modem without 5GS (set_5gs_support(false)) answers every +C5GREG command
// ERROR and sends no +C5GREG code.
// Compound lines are split at ';' ("AT+CGREG=3;+CGREG?"); a failing part
// stops the line with ERROR, keeping the lines of the parts before it.
//
// Modem-specific commands:
//   "AT+EOPS=3,f"   sets the operator format (0 long, 1 short, 2 numeric)
//   "AT+EOPS?"      +EOPS: 0,f,"oper",AcT     (f 2: oper is the PLMN)
//   "AT+ECSRA=3"    +ECSRA: N   the serving radio: 2 GSM, 3 UMTS, 4 LTE, 5 NR
//                               (the digits stand 8 characters in)
//   "AT+EC2KCELL?"  +EC2KCELL: rat,sid,nid,band,bsid,sector,pn,channel
//                   rat 1 1xRTT, 2 EVDO, 3 eHRPD; 8 fields of the widths of
//                   the cell record (sector up to 32 hex digits, pn 0..511)
// Also "AT", "ATE0"/"ATE1", "AT+CGREG=?" / "AT+CEREG=?", and what a
// terminal user asks first: "ATI" (manufacturer, model, revision, IMEI),
// "AT+CGMI", "AT+CGMM", "AT+CGMR", "AT+CGSN", "AT+COPS?" (the operator in
// the format "AT+COPS=3,f" sets, while registered; "+COPS: 0" otherwise),
// "AT+COPS=?", "AT+CSQ" (20,99 while registered, else 99,99) and
// "AT+CMEE=n" / "AT+CMEE?".  An unknown command or form: "ERROR".  A known
// command with a parameter out of range (or mode 3 refused) fails as +CMEE
// says: "ERROR" (0, the default), "+CME ERROR: 50" (1) or "+CME ERROR:
// incorrect parameters" (2), after 27.007 clause 9.2.  Thread-safe; every
// command line is recorded.
// -------------------------------------------------------------------------

enum class RegCode {
    cgreg,
    cereg,
    c5greg
};

// "+CGREG", "+CEREG" or "+C5GREG": the code's name, as commands and answers
// write it.
std::string_view reg_code_name(RegCode code);

struct RegState {
    int stat = 1;         // 27.007 <stat>: 1 home, 5 roaming, 0 2 3 4 not registered
    std::string area;     // lac (+CGREG) or tac (+CEREG, +C5GREG), hex; empty: no location
    std::string ci;       // cell identity, hex
    int act = 2;          // <AcT>
    std::string rac;      // routing area, hex, +CGREG only; empty: omitted
    int cause_type = 0;   // <cause_type>
    int reject_cause = 0; // <reject_cause>
    std::string nssai{};  // <Allowed_NSSAI>, +C5GREG only ("01", "01.000001:02"); empty: omitted
};

struct C2kCell {
    int rat = 1;                       // 1 1xRTT, 2 EVDO, 3 eHRPD
    std::array<std::string, 7> fields; // sid, nid, band class, bsid, sector id, pilot pn, channel
};

class SimModem final : public ModemBackend {
  public:
    struct Config {
        std::chrono::milliseconds command_timeout{5000};
        int cgreg_mode = 2; // the stack's modem manager leaves all in mode 2 at start
        int cereg_mode = 2;
        int c5greg_mode = 2;
    };
    // The answer to a command line, its delay not waited for.
    struct Answer {
        AtOutcome outcome;
        std::chrono::milliseconds delay{0};
    };

    SimModem();
    explicit SimModem(const Config &config);
    ~SimModem() override;

    // State; each call is one change, reported as the mode in force says.
    // Defaults: +CGREG stat 1, lac "1A2B", ci "01C3A1F0", AcT 2, rac "3F";
    // +CEREG stat 1, tac "2B3C", ci "0A1B2C3D", AcT 7; +C5GREG stat 0, tac
    // "00A1B2", ci "00A1B2C3D", AcT 11 (NR), nssai "01"; causes 0.
    void set_registration(RegCode code, const RegState &state);
    void set_stat(RegCode code, int stat);
    void set_location(RegCode code, std::string_view area, std::string_view ci, int act,
                      std::string_view rac = {});
    void set_cause(RegCode code, int cause_type, int reject_cause);
    RegState registration(RegCode code) const;
    // As "AT+CGREG=n" would set it, without a command; n 0..3.
    void set_report_mode(RegCode code, int n);
    int report_mode(RegCode code) const;
    // On: "AT+CGREG=3" (or +CEREG, +C5GREG) answers ERROR and the mode stays.
    void set_reject_mode3(RegCode code, bool on);
    // The 5GS-only state, one change: +CGREG and +CEREG report not
    // registered (and their codes go out, +CGREG first) while it is on.
    void set_5gs_only(bool on);
    bool only_5gs() const;
    // Off: a modem without 5GS, +C5GREG unknown to it.  Default on.
    void set_5gs_support(bool on);

    // Defaults: "46692", "Sim Telecom", "SimTel", AcT 7; csra 4; C2K rat 1,
    // "13824","65535","1","4660","00A8C0FF000000000000000000A1B2C3","123","283".
    void set_operator(std::string_view plmn, int act, std::string_view long_name = "Sim Telecom",
                      std::string_view short_name = "SimTel");
    void set_csra(int n);
    void set_c2k_cell(const C2kCell &cell);

    // Knobs for the next `count` command lines that begin with `prefix`
    // (empty: any line).  A failed line is not run.
    void fail_next(std::string_view prefix, int count = 1, std::string_view final_line = "ERROR");
    void delay_next(std::string_view prefix, std::chrono::milliseconds delay, int count = 1);
    void drop_next(std::string_view prefix, int count = 1);
    // Ends the delays of the answers being held now; they go out at once.
    void release_delayed();
    void clear_knobs();

    // Every command line received, in order.
    std::vector<std::string> commands() const;
    void clear_commands();

    // Hands line to the sink as if the modem had sent it unsolicited.
    void emit_unsolicited(std::string_view line);

    // Back to the power-on state: the defaults above, the config's report
    // modes, +CMEE 0, no knob and no command recorded.  Answers being held
    // go out at once, as after release_delayed.
    void reset();
    // Command lines answered and changes counted (count_change, which the
    // control language calls for each line that takes effect) since the
    // power-on state: 0 for a modem as it started.
    size_t changes() const;
    void count_change();
    // The final result for an error of this modem's own making (the tty
    // program's control lines), as +CMEE asks: "ERROR", "+CME ERROR: 100"
    // or "+CME ERROR: <text>".
    std::string error_result(std::string_view text) const;

    // The answer without its wait; for a caller that schedules the delay
    // itself (the tty program).
    Answer answer(std::string_view cmd);

    // ModemBackend: answer(), then its delay (cut short by the time limit,
    // which gives a timed-out ERROR; by release_delayed; or by interruption).
    AtOutcome execute(std::string_view cmd) override;
    std::chrono::milliseconds command_timeout() const override;
    void set_interrupted(bool on) override;

  private:
    struct Impl;
    Impl *impl_;
};

// ---------------------------------------------------------------------------
// TtyModem: a real AT modem on a serial device or a pseudo-terminal.
//
// Opened raw (O_NOCTTY, 8N1, 115200 baud on a serial line, no flow control);
// a reader thread polls it and cuts lines at "\r" or "\n", dropping empty
// ones and taking NUL bytes out; a line longer than 4096 bytes is dropped
// whole, up to its line end (logged).  A command goes out as cmd + "\r".
// While it runs:
//  - its echo (the first line equal to the command) is skipped;
//  - OK ends it well; ERROR, +CME ERROR: <n>, +CMS ERROR: <n>, NO CARRIER,
//    BUSY, NO ANSWER, NO DIALTONE end it with an error;
//  - a line that begins with the response prefix of one of its parts ("+CGREG"
//    for "AT+CGREG=3;+CGREG?") is an intermediate line; any other line that
//    begins with the prefix of a code subscription (LineSink::is_code) is an
//    unsolicited code and goes to the sink, unless it is in answer form
//    (below); anything else is intermediate (an answer keeps up to 64 KiB of
//    them).
// Between commands every line goes to the sink as unsolicited, but for those
// below.  Each command has the time limit given, for everything it waits
// for; after it the command ends as timed out.
//
// After a timeout the channel is out of step: the modem may still answer the
// command, however late.  The unfinished line is dropped with whatever is
// left of it, and a marker "AT" goes out at once; this is the one change a
// modem that behaves well sees in the exchange.  A modem answers its lines
// in order, each with one final result code, so the discard ends at the
// final result code that answers the last marker written, counted behind
// those still owed to the command and to earlier markers.  Until then each
// line is dropped, except a code a subscription wants that is not in answer
// form for a response prefix of the command that timed out (a late "+CGREG:
// 2,1" is not a code), and no command goes out: one that finds the channel
// still out of step at its time limit ends as timed out without being sent.
// While a command waits so, a marker unanswered for a whole time limit is
// followed by another (at most kMaxOwed are counted).  A modem that has answered
// everything but markers and then stays silent for half a time limit has
// lost them (or the command): the owed lines are forgotten and a fresh
// marker is counted alone.  A marker is answered OK: an error is never
// counted for one.  Every step is logged (tag MDMNGR, at_pairing.h).
//
// Stray lines (at_pairing.h).  A command that reads a value ("+CGREG?")
// and ends without an information line of its prefix, as when a stray final
// result code took its answer's place, leaves that prefix in doubt until the
// next command ends, or one time limit at most: a line of the prefix in
// answer form that comes meanwhile, while no command of that prefix runs, is
// its late answer, logged and dropped with the final result code after it,
// and a command of that prefix goes out after a marker.  A registration
// line in the answer form of a read ("+CGREG: <n>,<stat>,...") never goes
// to the sink; a final result code with no command sent is dropped (and
// logged), and so is the late echo of the command before.  A stray so costs
// the read it hits; an answer without information text (an error, a
// command's bare OK) can take the final result code of the one before,
// which nothing tells apart from its own.
//
// Hang-up.  When the device goes away (end of file, a read or write error,
// the line dropped) the hang-up is logged at error level and commands fail
// at once, the one waiting too, with no final line (the task answers them
// result 1).  With set_reopen, the reader then tries the path every 200 ms
// and goes on when it opens again, as a USB modem re-enumerates; commands
// fail meanwhile.  A command with a control character in it is refused
// (ERROR) without being sent.  execute() may be called from several
// threads; the commands run one after the other.
// -------------------------------------------------------------------------
class TtyModem final : public ModemBackend {
  public:
    explicit TtyModem(std::chrono::milliseconds command_timeout = std::chrono::seconds(5));
    ~TtyModem() override;
    TtyModem(const TtyModem &) = delete;
    TtyModem &operator=(const TtyModem &) = delete;

    // Opens path and starts the reader.  0; -1 (not a terminal, cannot be
    // opened or set up, or already open), with a reason in *error.
    int open(const std::string &path, std::string *error = nullptr);
    // Stops the reader and closes the device.
    void close();
    bool is_open() const;
    // On: after a hang-up, wait for the device to come back (see above).
    void set_reopen(bool on);
    // True while the device is gone, after a hang-up until it is open again;
    // *why gets the reason logged.
    bool hung_up(std::string *why = nullptr) const;
    // How often the device has hung up since open.
    size_t hang_ups() const;

    AtOutcome execute(std::string_view cmd) override;
    std::chrono::milliseconds command_timeout() const override;
    void set_interrupted(bool on) override;

  private:
    struct Impl;
    Impl *impl_;
};

// ---------------------------------------------------------------------------
// The task.
// -------------------------------------------------------------------------

// Starts task 105 in front of backend, which must outlive mdmngr_host_stop.
// 0; -1 when it runs already or the task cannot be made.
int mdmngr_host_start(ModemBackend &backend);
// Stops the task; a command that waits ends at once (answered ERROR), and so
// does a code's send that waits for room (the code is dropped).  No code is
// delivered after it returns.  Harmless when not running.
void mdmngr_host_stop();
bool mdmngr_host_running();
// Code events sent to subscribers and codes dropped since the start.
struct CodeCounts {
    uint64_t sent = 0;
    uint64_t dropped = 0;
};
CodeCounts mdmngr_host_code_counts();
// Delivers line to the code subscribers as if the modem had sent it
// unsolicited: the number of events sent, or -1 when the task is not running.
int mdmngr_host_inject_urc(std::string_view line);

// Runs the task for a scope.
class MdmngrHost {
  public:
    explicit MdmngrHost(ModemBackend &backend) : started_(mdmngr_host_start(backend) == 0) {}
    ~MdmngrHost() {
        if (started_)
            mdmngr_host_stop();
    }
    MdmngrHost(const MdmngrHost &) = delete;
    MdmngrHost &operator=(const MdmngrHost &) = delete;
    bool started() const { return started_; }

  private:
    bool started_;
};

} // namespace mdmngr
