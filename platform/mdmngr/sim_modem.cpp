// The simulated modem: registration after 3GPP TS 27.007 (+CGREG, +CEREG,
// +C5GREG),
// the modem's own cell commands, and knobs that make answers fail, wait or
// vanish, so the modem manager and the entity above it can be driven into
// every path.
#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <optional>

#include "platform/mdmngr/at_lines.h"
#include "platform/mdmngr/mdmngr_host.h"

namespace mdmngr {

// The name starts both the read answer and the unsolicited code. A value outside the enumeration
// gives an empty text.
std::string_view reg_code_name(RegCode code) {
    switch (code) {
    case RegCode::cgreg:
        return "+CGREG";
    case RegCode::cereg:
        return "+CEREG";
    case RegCode::c5greg:
        return "+C5GREG";
    }
    return "";
}

namespace {

enum class KnobKind {
    fail,
    delay,
    drop
};

// A rule for coming command lines that begin with prefix. count is how many more lines it will
// catch; final_line matters for fail only and delay for delay only.
struct Knob {
    KnobKind kind;
    std::string prefix;
    int count;
    std::string final_line;
    std::chrono::milliseconds delay{0};
};

// state is the registration as it was set, which is not what is reported in the 5GS-only state.
// mode is the report mode 0 to 3, and reject_mode3 makes the set command refuse 3.
struct RegEntry {
    RegState state;
    int mode;
    bool reject_mode3 = false;
};

// The area alone decides: a state with a cell identity but no area counts as having no location.
bool has_location(const RegState &s) {
    return !s.area.empty();
}

// <Allowed_NSSAI_length> of +C5GREG: the octets of the S-NSSAIs as 24.501
// codes them, each a length octet and its SST (and SD) octets; "01.000001"
// is 5.
int nssai_length(std::string_view nssai) {
    // The caller must not pass an empty text, which would count as one empty S-NSSAI and give 1.
    // "01.000001:02" gives 5 for the first entry and 1 + 2 / 2 = 2 for the second, 7 in all.
    int octets = 0;
    size_t start = 0;
    while (start <= nssai.size()) {
        size_t end = nssai.find(':', start);
        if (end == std::string_view::npos)
            end = nssai.size();
        std::string_view one = nssai.substr(start, end - start);
        int digits = 0;
        for (char c : one)
            digits += c != '.' ? 1 : 0;
        octets += 1 + digits / 2;
        start = end + 1;
    }
    return octets;
}

// ,<Allowed_NSSAI_length>,"<Allowed_NSSAI>" of +C5GREG; with `slots` the two
// empty fields when there is none (before the cause of mode 3).
std::string nssai_fields(const RegState &s, bool slots) {
    if (s.nssai.empty())
        return slots ? ",," : "";
    return "," + std::to_string(nssai_length(s.nssai)) + ",\"" + s.nssai + "\"";
}

// "lac","ci",AcT[,"rac"] for +CGREG; "tac","ci",AcT for +CEREG; and
// "tac","ci",AcT[,len,"nssai"] for +C5GREG.
std::string location_fields(RegCode code, const RegState &s) {
    std::string out = "\"" + s.area + "\",\"" + s.ci + "\"," + std::to_string(s.act);
    if (code == RegCode::cgreg && !s.rac.empty())
        out += ",\"" + s.rac + "\"";
    if (code == RegCode::c5greg)
        out += nssai_fields(s, false);
    return out;
}

// What follows stat in mode 3: the location (or its empty fields), the
// routing area slot of +CGREG or the allowed NSSAI's two of +C5GREG, and
// the cause.
std::string mode3_tail(RegCode code, const RegState &s) {
    std::string out;
    if (has_location(s))
        out = "\"" + s.area + "\",\"" + s.ci + "\"," + std::to_string(s.act);
    else
        out = ",,";
    // The slot is kept even when empty so that the cause stays at a fixed position: a +CGREG code
    // with stat 0 and neither location nor rac reads "+CGREG: 0,,,,,0,0".
    if (code == RegCode::cgreg)
        out += s.rac.empty() ? std::string(",") : ",\"" + s.rac + "\"";
    // Two slots here, for the length and the list, so the same case reads "+C5GREG: 0,,,,,,0,0",
    // one comma more than +CGREG.
    if (code == RegCode::c5greg)
        out += nssai_fields(s, true);
    out += "," + std::to_string(s.cause_type) + "," + std::to_string(s.reject_cause);
    return out;
}

// Read answer, e.g.: +CGREG: 2,1,"1A2B","01C3A1F0",2,"3F"
std::string read_line(RegCode code, int n, const RegState &s) {
    // Modes 0 and 1 end after the stat, as does mode 2 without a location; mode 1 while registered
    // at home reads "+CGREG: 1,1".
    std::string out =
        std::string(reg_code_name(code)) + ": " + std::to_string(n) + "," + std::to_string(s.stat);
    if (n == 2 && has_location(s))
        out += "," + location_fields(code, s);
    else if (n == 3)
        out += "," + mode3_tail(code, s);
    return out;
}

// Unsolicited code, e.g.: +CEREG: 1,"2B3C","0A1B2C3D",7
std::string code_line(RegCode code, int n, const RegState &s) {
    // Same tail as the read answer but without the mode in front, so the first number is the stat
    // here and the mode there.
    std::string out = std::string(reg_code_name(code)) + ": " + std::to_string(s.stat);
    if (n == 2 && has_location(s))
        out += "," + location_fields(code, s);
    else if (n == 3)
        out += "," + mode3_tail(code, s);
    return out;
}

// Decides whether the change from was to now is worth a code in mode n. A new cell with the same
// stat is silent in mode 1 and reported in modes 2 and 3; a new cause alone is reported in mode 3
// only. Setting the same state again sends nothing.
bool reported(int n, const RegState &was, const RegState &now) {
    bool stat = was.stat != now.stat;
    bool location = was.area != now.area || was.ci != now.ci || was.act != now.act ||
                    was.rac != now.rac || was.nssai != now.nssai;
    bool cause = was.cause_type != now.cause_type || was.reject_cause != now.reject_cause;
    switch (n) {
    case 1:
        return stat;
    case 2:
        return stat || location;
    case 3:
        return stat || location || cause;
    default:
        return false;
    }
}

std::string upper(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (auto &c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// What a modem reports of itself (27.007 clause 5).
constexpr std::string_view kManufacturer = "NWMNGR";
constexpr std::string_view kModel = "nwmngr-simmodem";
constexpr std::string_view kRevision = "1.0";
constexpr std::string_view kImei = "352099001761481";

// 27.007 clause 9.2: the errors this modem reports, by number and text.
enum CmeError {
    kNotAllowed = 3,
    kNotSupported = 4,
    kIncorrectParameters = 50,
    kUnknown = 100,
};

// kUnknown has no case of its own and shares the default with numbers not listed.
constexpr std::string_view cme_text(int code) {
    switch (code) {
    case kNotAllowed:
        return "operation not allowed";
    case kNotSupported:
        return "operation not supported";
    case kIncorrectParameters:
        return "incorrect parameters";
    default:
        return "unknown";
    }
}

// A part of a command line: run, refused as V.250 refuses what it does not
// know (ERROR whatever +CMEE says), or failed with a 27.007 error.
struct PartResult {
    bool ok = true;
    int cme = 0; // 0: a plain ERROR
};
constexpr PartResult kPartOk{};
constexpr PartResult kSyntaxError{false, 0};
constexpr PartResult cme_error(int code) {
    return PartResult{false, code};
}

} // namespace

// Holds the modem's whole state. mu guards it, and the methods here do not lock, so their callers
// must hold mu. emit_mu is taken before mu, never the other way round. config does not change
// after construction and may be read without a lock.
struct SimModem::Impl {
    Config config;
    mutable std::mutex mu;
    // Used with mu. Held answers wait on it until their time is up, a release moves release_gen,
    // or interrupted is set.
    std::condition_variable cv;
    // Indexed by the value of RegCode, so the order of the entries filled in by power_on must
    // follow the enumeration.
    RegEntry reg[3];
    // A modem without 5GS knows no +C5GREG; in the 5GS-only state +CGREG and
    // +CEREG report not registered whatever their own state holds.
    bool has_5gs = true;
    bool only_5gs = false;
    std::string plmn, long_name, short_name;
    int oper_act = 7;
    int oper_format = 0;
    int cops_format = 0;
    int csra = 4;
    int cmee = 0;
    C2kCell c2k;
    std::vector<Knob> knobs;
    std::vector<std::string> commands;
    // Goes up by one for each command line, dropped and failed ones included, and by one for each
    // call of count_change.
    size_t changes = 0;
    // While set, execute does not wait and gives a timeout. It belongs to whoever runs the modem
    // and not to the modem's state, so power_on leaves it alone.
    bool interrupted = false;
    // A counter and not a flag: a waiting command compares it with the value it saw when its wait
    // began. A release thus ends the waits going on now, does not touch later ones, and needs
    // nobody to clear it.
    uint64_t release_gen = 0;
    // Held from a change until its code is out, so codes leave in the order
    // of the changes.
    std::mutex emit_mu;

    explicit Impl(const Config &c) : config(c) { power_on(); }

    // The state at power-on: registered at home on +CGREG and +CEREG, not on
    // 5GS (whose cell is there to register on), the report modes of the
    // config, no knob, no command seen.
    void power_on() {
        // Whole entries are replaced, which also sets reject_mode3 back to false.
        reg[0] = RegEntry{RegState{1, "1A2B", "01C3A1F0", 2, "3F", 0, 0, ""}, config.cgreg_mode};
        reg[1] = RegEntry{RegState{1, "2B3C", "0A1B2C3D", 7, "", 0, 0, ""}, config.cereg_mode};
        reg[2] =
            RegEntry{RegState{0, "00A1B2", "00A1B2C3D", 11, "", 0, 0, "01"}, config.c5greg_mode};
        has_5gs = true;
        only_5gs = false;
        plmn = "46692";
        long_name = "Sim Telecom";
        short_name = "SimTel";
        oper_act = 7;
        oper_format = 0;
        cops_format = 0;
        csra = 4;
        cmee = 0;
        c2k.rat = 1;
        c2k.fields = {"13824", "65535", "1", "4660", "00A8C0FF000000000000000000A1B2C3",
                      "123",   "283"};
        knobs.clear();
        commands.clear();
        changes = 0;
    }

    // Goes by the reported state, with stat 1 (home) or 5 (roaming). At power-on +CGREG and +CEREG
    // have 1; switching to 5GS-only makes them 0, and since +C5GREG starts at 0 the modem then
    // counts as unregistered.
    bool registered() const {
        auto home_or_roaming = [this](RegCode code) {
            const int stat = reported_state(code).stat;
            return stat == 1 || stat == 5;
        };
        return home_or_roaming(RegCode::cgreg) || home_or_roaming(RegCode::cereg) ||
               (has_5gs && home_or_roaming(RegCode::c5greg));
    }

    // The state a code reports: in the 5GS-only state +CGREG and +CEREG have
    // neither registration nor location.
    RegState reported_state(RegCode code) const {
        // Only the view changes; the stored entry is left as it is, so leaving the 5GS-only state
        // brings the old registration back.
        if (!only_5gs || code == RegCode::c5greg)
            return entry(code).state;
        return RegState{0, "", "", entry(code).state.act, "", 0, 0, ""};
    }

    // The code the mode in force sends for a change from was to what code
    // reports now; empty when it sends none.
    std::string code_for_change(RegCode code, const RegState &was) const {
        // was has to come from reported_state before the change, not from the stored entry. In the
        // 5GS-only state a +CEREG stat set from 1 to 5 is reported as 0 both before and after, so
        // no code goes out for it.
        if (code == RegCode::c5greg && !has_5gs)
            return "";
        const RegState now = reported_state(code);
        return reported(entry(code).mode, was, now) ? code_line(code, entry(code).mode, now) : "";
    }

    // The final result of a failed part as +CMEE asks for it.
    std::string error_line(const PartResult &r) const {
        // For an unsupported mode, +CMEE 0 gives "ERROR", 1 gives "+CME ERROR: 4" and 2 gives
        // "+CME ERROR: operation not supported". A syntax error has cme 0 and stays "ERROR" in all
        // three.
        if (r.cme == 0 || cmee == 0)
            return "ERROR";
        if (cmee == 1)
            return "+CME ERROR: " + std::to_string(r.cme);
        return "+CME ERROR: " + std::string(cme_text(r.cme));
    }

    RegEntry &entry(RegCode code) { return reg[static_cast<int>(code)]; }
    const RegEntry &entry(RegCode code) const { return reg[static_cast<int>(code)]; }

    // The first knob of kind that matches line, used once; null when none.
    std::optional<Knob> take_knob(KnobKind kind, std::string_view line) {
        for (auto it = knobs.begin(); it != knobs.end(); ++it) {
            if (it->kind != kind || !at_starts_with(line, it->prefix))
                continue;
            // Copied first, since the erase below would end the knob's life. A knob with count 2
            // stays with 1; at 1 it goes. With several matches the one added first is used up
            // before the next.
            Knob used = *it;
            if (--it->count <= 0)
                knobs.erase(it);
            return used;
        }
        return std::nullopt;
    }

    PartResult run_registration(RegCode code, std::string_view args,
                                std::vector<std::string> &lines) {
        RegEntry &e = entry(code);
        if (args == "?") {
            // Shows the mode in force with the state as reported, so in the 5GS-only state the
            // answer agrees with the codes sent.
            lines.push_back(read_line(code, e.mode, reported_state(code)));
            return kPartOk;
        }
        if (args == "=?") {
            lines.push_back(std::string(reg_code_name(code)) +
                            (e.reject_mode3 ? ": (0-2)" : ": (0-3)"));
            return kPartOk;
        }
        if (args.empty() || args[0] != '=')
            return kSyntaxError;
        args.remove_prefix(1);
        // "=" with nothing after it means the default value, which is 0, and turns the codes off.
        auto n = args.empty() ? std::optional<int>(0) : at_parse_int(args);
        if (!n || *n < 0 || *n > 3)
            return cme_error(kIncorrectParameters);
        // A valid number that this modem is set not to support, hence error 4 and not 50. The mode
        // in force stays as it was.
        if (*n == 3 && e.reject_mode3)
            return cme_error(kNotSupported);
        e.mode = *n;
        return kPartOk;
    }

    // Format 0 is the long name, 1 the short name and 2 the numeric operator; another value would
    // give the long name.
    const std::string &operator_name(int format) const {
        return format == 2 ? plmn : format == 1 ? short_name : long_name;
    }

    // "=3,f" sets the format of the operator's name, "=0" is automatic
    // selection; +EOPS, the modem's own form, takes the same.
    PartResult set_operator_format(std::string_view args, int *format) {
        if (args == "=0")
            return kPartOk;
        // The exact length makes the read of args[3] valid and refuses anything after the digit:
        // "=3,2" sets format 2, while "=3,2,1" is an incorrect parameter.
        if (args.size() == 4 && at_starts_with(args, "=3,") && args[3] >= '0' && args[3] <= '2') {
            *format = args[3] - '0';
            return kPartOk;
        }
        // A form without '=' is a syntax error and gives a plain ERROR; a set form with other
        // values is error 50.
        return args.empty() || args[0] != '=' ? kSyntaxError : cme_error(kIncorrectParameters);
    }

    PartResult run_eops(std::string_view args, std::vector<std::string> &lines) {
        if (args == "?") {
            lines.push_back("+EOPS: 0," + std::to_string(oper_format) + ",\"" +
                            operator_name(oper_format) + "\"," + std::to_string(oper_act));
            return kPartOk;
        }
        return set_operator_format(args, &oper_format);
    }

    // +COPS? names the operator only while registered, as a modem does.
    PartResult run_cops(std::string_view args, std::vector<std::string> &lines) {
        if (args == "?") {
            lines.push_back(registered()
                                ? "+COPS: 0," + std::to_string(cops_format) + ",\"" +
                                      operator_name(cops_format) + "\"," + std::to_string(oper_act)
                                : std::string("+COPS: 0"));
            return kPartOk;
        }
        if (args == "=?") {
            lines.push_back("+COPS: (2,\"" + long_name + "\",\"" + short_name + "\",\"" + plmn +
                            "\"," + std::to_string(oper_act) + "),,(0-4),(0-2)");
            return kPartOk;
        }
        return set_operator_format(args, &cops_format);
    }

    PartResult run_cmee(std::string_view args, std::vector<std::string> &lines) {
        if (args == "?") {
            lines.push_back("+CMEE: " + std::to_string(cmee));
            return kPartOk;
        }
        if (args == "=?") {
            lines.push_back("+CMEE: (0-2)");
            return kPartOk;
        }
        if (args.empty() || args[0] != '=')
            return kSyntaxError;
        // As with the registration commands, a bare "=" sets the default 0.
        auto n = args.size() == 1 ? std::optional<int>(0) : at_parse_int(args.substr(1));
        if (!n || *n < 0 || *n > 2)
            return cme_error(kIncorrectParameters);
        cmee = *n;
        return kPartOk;
    }

    // Commands that only tell (identification, signal): the text for the
    // action form, OK for the test form.
    PartResult run_report(std::string_view args, std::string line,
                          std::vector<std::string> &lines) {
        if (args == "=?")
            return kPartOk;
        if (!args.empty())
            return kSyntaxError;
        lines.push_back(std::move(line));
        return kPartOk;
    }

    // Runs one command of a line, given without its "AT". The name is '+' and the letters and
    // digits after it, and the rest is passed on as arguments: "+cgreg=2" becomes "+CGREG" and
    // "=2". Answer lines are appended to lines; the result says only how the part ended.
    PartResult run_part(std::string_view body, std::vector<std::string> &lines) {
        size_t name_end = 0;
        if (!body.empty() && body[0] == '+') {
            name_end = 1;
            while (name_end < body.size() &&
                   std::isalnum(static_cast<unsigned char>(body[name_end])))
                ++name_end;
        }
        std::string name = upper(body.substr(0, name_end));
        std::string_view args = body.substr(name_end);
        // Commands without '+' are compared as a whole. An empty body, from a line with just "AT",
        // is OK, and the echo settings are accepted without any effect.
        if (name.empty()) {
            std::string basic = upper(body);
            if (basic == "I" || basic == "I0") {
                lines.push_back("Manufacturer: " + std::string(kManufacturer));
                lines.push_back("Model: " + std::string(kModel));
                lines.push_back("Revision: " + std::string(kRevision));
                lines.push_back("IMEI: " + std::string(kImei));
                return kPartOk;
            }
            return basic.empty() || basic == "E" || basic == "E0" || basic == "E1" ? kPartOk
                                                                                   : kSyntaxError;
        }
        if (name == "+CGREG")
            return run_registration(RegCode::cgreg, args, lines);
        if (name == "+CEREG")
            return run_registration(RegCode::cereg, args, lines);
        // Without 5GS the name matches nothing further down and ends as an unknown command, so the
        // answer is a plain ERROR whatever +CMEE says.
        if (name == "+C5GREG" && has_5gs)
            return run_registration(RegCode::c5greg, args, lines);
        if (name == "+EOPS")
            return run_eops(args, lines);
        if (name == "+COPS")
            return run_cops(args, lines);
        if (name == "+CMEE")
            return run_cmee(args, lines);
        if (name == "+CGMI")
            return run_report(args, std::string(kManufacturer), lines);
        if (name == "+CGMM")
            return run_report(args, std::string(kModel), lines);
        if (name == "+CGMR")
            return run_report(args, std::string(kRevision), lines);
        if (name == "+CGSN")
            return run_report(args, std::string(kImei), lines);
        if (name == "+CSQ") {
            if (args == "=?") {
                lines.push_back("+CSQ: (0-31,99),(0-7,99)");
                return kPartOk;
            }
            // An unregistered modem reports 99, which 27.007 uses for a signal strength that is
            // not known.
            return run_report(args, registered() ? "+CSQ: 20,99" : "+CSQ: 99,99", lines);
        }
        if (name == "+ECSRA") {
            if (args != "=3")
                return cme_error(kIncorrectParameters);
            lines.push_back("+ECSRA: " + std::to_string(csra));
            return kPartOk;
        }
        if (name == "+EC2KCELL") {
            if (args != "?")
                return cme_error(kIncorrectParameters);
            std::string line = "+EC2KCELL: " + std::to_string(c2k.rat);
            for (const auto &f : c2k.fields)
                line += "," + f;
            lines.push_back(line);
            return kPartOk;
        }
        return kSyntaxError;
    }

    // Needs mu. The line is recorded before the knobs are looked at, so dropped and failed lines
    // show up in commands too.
    SimModem::Answer answer_locked(std::string_view cmd) {
        commands.emplace_back(cmd);
        ++changes;
        SimModem::Answer a;
        // Drop is tried first, and a dropped line returns before the other kinds are asked: it
        // uses up no delay or fail knob and is not run.
        if (take_knob(KnobKind::drop, cmd)) {
            a.outcome.answered = false;
            return a;
        }
        // No return here, so a line can be both held and failed when a knob of each kind matches
        // it.
        if (auto delay = take_knob(KnobKind::delay, cmd))
            a.delay = delay->delay;
        // The forced result replaces the run, so a failed "AT+CGREG=2" leaves the report mode
        // unchanged. ok follows from the final line's kind and not from the knob's name, as a knob
        // may also carry a successful code.
        if (auto failed = take_knob(KnobKind::fail, cmd)) {
            a.outcome.final_line = failed->final_line;
            a.outcome.ok = at_final_kind(failed->final_line) == FinalKind::ok;
            return a;
        }
        a.outcome = run_line(cmd);
        return a;
    }

    // Needs mu. The first part must begin with "AT" in either case, and only from that part are
    // the two characters removed.
    AtOutcome run_line(std::string_view cmd) {
        AtOutcome out;
        auto parts = at_split_command_line(cmd);
        PartResult r =
            !parts.empty() && parts[0].size() >= 2 && upper(parts[0].substr(0, 2)) == "AT"
                ? kPartOk
                : kSyntaxError;
        // Stops at the first part that fails, with the effects and answer lines of the earlier
        // parts kept. If the parts are "AT+CMEE=1" and "+CGREG=7", the first already sets the
        // error form and the line ends with "+CME ERROR: 50".
        for (size_t i = 0; r.ok && i < parts.size(); ++i)
            r = run_part(i == 0 ? parts[i].substr(2) : parts[i], out.lines);
        out.ok = r.ok;
        out.final_line = r.ok ? "OK" : error_line(r);
        return out;
    }
};

SimModem::SimModem() : SimModem(Config{}) {}
SimModem::SimModem(const Config &config) : impl_(new Impl(config)) {}
SimModem::~SimModem() {
    // The sink is taken off while impl_ still exists.
    attach(nullptr);
    delete impl_;
}

// Sends no unsolicited code, even when the registration changes by it. An interruption in force
// stays in force.
void SimModem::reset() {
    {
        std::lock_guard lock(impl_->mu);
        impl_->power_on();
        // A held answer still goes out: every line gets its final result code.
        ++impl_->release_gen;
    }
    impl_->cv.notify_all();
}

size_t SimModem::changes() const {
    std::lock_guard lock(impl_->mu);
    return impl_->changes;
}

// Lets control lines count together with the command lines counted in answer_locked.
void SimModem::count_change() {
    std::lock_guard lock(impl_->mu);
    ++impl_->changes;
}

// Words an error found outside the command parser the way +CMEE asks for. The caller has only a
// text, so the numeric form falls back to 100, unknown.
std::string SimModem::error_result(std::string_view text) const {
    std::lock_guard lock(impl_->mu);
    switch (impl_->cmee) {
    case 0:
        return "ERROR";
    case 1:
        return "+CME ERROR: " + std::to_string(kUnknown);
    default:
        return "+CME ERROR: " + std::string(text);
    }
}

// emit_mu is held from before the change until the code is out, mu only for the change itself.
// Sending under mu would let a receiver that waits block commands as well.
void SimModem::set_registration(RegCode code, const RegState &state) {
    std::lock_guard emit(impl_->emit_mu);
    std::string line;
    {
        std::lock_guard lock(impl_->mu);
        const RegState was = impl_->reported_state(code);
        impl_->entry(code).state = state;
        line = impl_->code_for_change(code, was);
    }
    if (!line.empty())
        emit_code(line);
}

void SimModem::set_5gs_only(bool on) {
    std::lock_guard emit(impl_->emit_mu);
    std::vector<std::string> lines;
    {
        std::lock_guard lock(impl_->mu);
        // Both states are taken before the switch and indexed by RegCode, so the array's order
        // must match the enumeration.
        const RegState was[] = {impl_->reported_state(RegCode::cgreg),
                                impl_->reported_state(RegCode::cereg)};
        impl_->only_5gs = on;
        for (RegCode code : {RegCode::cgreg, RegCode::cereg}) {
            std::string line = impl_->code_for_change(code, was[static_cast<int>(code)]);
            if (!line.empty())
                lines.push_back(std::move(line));
        }
    }
    // Up to two codes, +CGREG before +CEREG. With both in mode 1 and registered at home, switching
    // on sends "+CGREG: 0" and "+CEREG: 0", and switching off sends both with 1.
    for (const std::string &line : lines)
        emit_code(line);
}

bool SimModem::only_5gs() const {
    std::lock_guard lock(impl_->mu);
    return impl_->only_5gs;
}

// Sends no code, and the +C5GREG entry keeps its state and mode for when support comes back.
void SimModem::set_5gs_support(bool on) {
    std::lock_guard lock(impl_->mu);
    impl_->has_5gs = on;
}

void SimModem::set_stat(RegCode code, int stat) {
    RegState s = registration(code);
    s.stat = stat;
    set_registration(code, s);
}

// Replaces all four location fields together; stat, cause and NSSAI stay. An empty area means no
// location.
void SimModem::set_location(RegCode code, std::string_view area, std::string_view ci, int act,
                            std::string_view rac) {
    RegState s = registration(code);
    s.area = area;
    s.ci = ci;
    s.act = act;
    s.rac = rac;
    set_registration(code, s);
}

// A change of cause alone leads to a code only in mode 3.
void SimModem::set_cause(RegCode code, int cause_type, int reject_cause) {
    RegState s = registration(code);
    s.cause_type = cause_type;
    s.reject_cause = reject_cause;
    set_registration(code, s);
}

// Gives the stored state even in the 5GS-only state. The setters above read it, change a field and
// store it back; starting from the reported state would wipe the hidden location.
RegState SimModem::registration(RegCode code) const {
    std::lock_guard lock(impl_->mu);
    return impl_->entry(code).state;
}

// A number outside 0 to 3 is ignored without notice. reject_mode3 is not asked here; it applies to
// the set command.
void SimModem::set_report_mode(RegCode code, int n) {
    std::lock_guard lock(impl_->mu);
    if (n >= 0 && n <= 3)
        impl_->entry(code).mode = n;
}

int SimModem::report_mode(RegCode code) const {
    std::lock_guard lock(impl_->mu);
    return impl_->entry(code).mode;
}

// Affects later set commands and the answer to "=?"; a mode 3 already in force stays.
void SimModem::set_reject_mode3(RegCode code, bool on) {
    std::lock_guard lock(impl_->mu);
    impl_->entry(code).reject_mode3 = on;
}

void SimModem::set_operator(std::string_view plmn, int act, std::string_view long_name,
                            std::string_view short_name) {
    std::lock_guard lock(impl_->mu);
    impl_->plmn = plmn;
    impl_->oper_act = act;
    impl_->long_name = long_name;
    impl_->short_name = short_name;
}

void SimModem::set_csra(int n) {
    std::lock_guard lock(impl_->mu);
    impl_->csra = n;
}

void SimModem::set_c2k_cell(const C2kCell &cell) {
    std::lock_guard lock(impl_->mu);
    impl_->c2k = cell;
}

// A count of 0 or less adds nothing. New knobs go to the end, behind older ones that match the
// same lines.
void SimModem::fail_next(std::string_view prefix, int count, std::string_view final_line) {
    std::lock_guard lock(impl_->mu);
    if (count > 0)
        impl_->knobs.push_back(
            Knob{KnobKind::fail, std::string(prefix), count, std::string(final_line), {}});
}

// A delay as long as the command timeout or longer makes execute report a timeout, unless the wait
// is released first.
void SimModem::delay_next(std::string_view prefix, std::chrono::milliseconds delay, int count) {
    std::lock_guard lock(impl_->mu);
    if (count > 0)
        impl_->knobs.push_back(Knob{KnobKind::delay, std::string(prefix), count, {}, delay});
}

void SimModem::drop_next(std::string_view prefix, int count) {
    std::lock_guard lock(impl_->mu);
    if (count > 0)
        impl_->knobs.push_back(Knob{KnobKind::drop, std::string(prefix), count, {}, {}});
}

void SimModem::release_delayed() {
    {
        std::lock_guard lock(impl_->mu);
        ++impl_->release_gen;
    }
    impl_->cv.notify_all();
}

// Answers already being held have used their knob and go on waiting; release_delayed ends those.
void SimModem::clear_knobs() {
    std::lock_guard lock(impl_->mu);
    impl_->knobs.clear();
}

std::vector<std::string> SimModem::commands() const {
    std::lock_guard lock(impl_->mu);
    return impl_->commands;
}

// Leaves the count of changes alone, so that number may be larger than the list.
void SimModem::clear_commands() {
    std::lock_guard lock(impl_->mu);
    impl_->commands.clear();
}

// Takes emit_mu so that the line does not overtake the code of a change already being sent. mu is
// not needed, as no state is read or changed.
void SimModem::emit_unsolicited(std::string_view line) {
    std::lock_guard emit(impl_->emit_mu);
    emit_code(line);
}

// Does not wait: the delay comes back in the answer and keeping it is up to the caller.
SimModem::Answer SimModem::answer(std::string_view cmd) {
    std::lock_guard lock(impl_->mu);
    return impl_->answer_locked(cmd);
}

AtOutcome SimModem::execute(std::string_view cmd) {
    AtOutcome timed_out;
    timed_out.timed_out = true;
    std::unique_lock lock(impl_->mu);
    // The command takes effect here, before any wait. The outcome is therefore that of the state
    // at arrival, and changes made during a hold do not alter it.
    Answer a = impl_->answer_locked(cmd);
    // Tested before interrupted, so a dropped line is reported as unanswered and not as timed out.
    if (!a.outcome.answered)
        return a.outcome;
    if (impl_->interrupted)
        return timed_out;
    if (a.delay.count() <= 0)
        return a.outcome;
    // A delay equal to the limit already counts as beyond it: the wait then lasts command_timeout
    // and ends as a timeout.
    const bool beyond_limit = a.delay >= impl_->config.command_timeout;
    const auto wait = beyond_limit ? impl_->config.command_timeout : a.delay;
    const uint64_t gen = impl_->release_gen;
    // The wait gives up mu, so other threads can change the modem, release the answer or interrupt
    // it. The condition is tested again on each wake, so a stray one does not end the hold.
    const bool woken = impl_->cv.wait_for(
        lock, wait, [&] { return impl_->interrupted || impl_->release_gen != gen; });
    // An interruption wins over a release. When the time has simply run out, the result is a
    // timeout for a delay beyond the limit and the prepared outcome otherwise; a released answer
    // goes out even if its delay was beyond the limit.
    if (impl_->interrupted || (!woken && beyond_limit))
        return timed_out;
    return a.outcome;
}

std::chrono::milliseconds SimModem::command_timeout() const {
    return impl_->config.command_timeout;
}

// Stays in force until set back to false, so commands that come in between do not wait either.
// Waiting ones are woken to see the new value.
void SimModem::set_interrupted(bool on) {
    {
        std::lock_guard lock(impl_->mu);
        impl_->interrupted = on;
    }
    impl_->cv.notify_all();
}

} // namespace mdmngr
