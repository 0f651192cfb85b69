/*
 * Parses one line of text at a time and turns it into calls on a SimModem. sim_control clears the
 * reply, hands the line to run_control, and counts a change when a line that can alter the modem
 * succeeded. run_control splits the line into words and picks the branch for the first one,
 * leaving the longer forms to set_state and set_c2k. Values are checked before the modem is
 * called, so a refused line leaves it untouched. Refusals go through fail, which puts the reason
 * in the reply and gives -1. The prefix "malformed" lifts the 27.007 limits but not the syntax
 * checks.
 */
#include "platform/mdmngr/sim_control.h"

#include <climits>
#include <optional>
#include <vector>

#include "platform/mdmngr/at_lines.h"

namespace mdmngr {

namespace {

// The words are views into line and are valid only as long as its text is. Runs of blanks give no
// empty words, so an empty or blank line gives an empty list.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start)
            out.push_back(line.substr(start, i - start));
    }
    return out;
}

// What follows the first `skip` words, blanks before it dropped.
std::string_view rest_after(std::string_view line, size_t skip) {
    size_t i = 0;
    for (size_t w = 0; w < skip; ++w) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
    }
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    return line.substr(i);
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// True for an empty text, which is what lets "lac=" clear the location.
bool is_hex(std::string_view text) {
    for (char c : text)
        if (!is_hex_digit(c))
            return false;
    return true;
}

std::optional<RegCode> to_code(std::string_view text) {
    if (text == "cgreg")
        return RegCode::cgreg;
    if (text == "cereg")
        return RegCode::cereg;
    if (text == "c5greg")
        return RegCode::c5greg;
    return std::nullopt;
}

// An allowed NSSAI as 27.007 writes it: S-NSSAIs of hex digits ("01",
// "01.000001"), separated by ':'.
bool is_nssai(std::string_view text) {
    // Looks at the characters only, not at how they are grouped. An empty text passes, so "nssai="
    // removes the allowed NSSAI.
    for (char c : text)
        if (!is_hex_digit(c) && c != '.' && c != ':')
            return false;
    return true;
}

std::optional<bool> on_off(std::string_view text) {
    if (text == "on")
        return true;
    if (text == "off")
        return false;
    return std::nullopt;
}

// "*" becomes the empty prefix, which every command line starts with.
std::string_view prefix_word(std::string_view w) {
    return w == "*" ? std::string_view() : w;
}

// Gives -1 in every case so that callers can return its result directly. A null reply just loses
// the message.
int fail(std::string *reply, std::string message) {
    if (reply != nullptr)
        *reply = std::move(message);
    return -1;
}

// What 27.007 allows in the fields a control line sets: <stat> of +CGREG,
// +CEREG and +C5GREG, <AcT>, <cause_type>; the areas and cell identities
// in hexadecimal digits of their octets.
constexpr int kMaxStat = 11;
constexpr int kMaxAct = 16;
constexpr int kMaxCauseType = 1;
constexpr size_t kRacDigits = 2;

size_t area_digits(RegCode code) {
    return code == RegCode::c5greg ? 6 : 4; // a 3-octet 5GS TAC, else 2 octets
}
size_t ci_digits(RegCode code) {
    return code == RegCode::c5greg ? 9 : 8; // a 36-bit NR cell identity, else 4 octets
}

// Told after a value 27.007 has no room for, which the line may still send.
constexpr std::string_view kMalformedHint = " ('malformed' before the line sends it all the same)";

// A refusal of a value outside 27.007: what it should be, and the way round.
int fail_27007(std::string *reply, std::string should_be) {
    return fail(reply, should_be + " in 27.007" + std::string(kMalformedHint));
}

std::string outside(std::string_view field, long long lo, long long hi) {
    return std::string(field) + " is " + std::to_string(lo) + " to " + std::to_string(hi);
}

// Works on a copy of the registration that is stored only after the last word has passed. With
// "cgreg stat=5 act=99" the stat is already in the copy when act is refused, and the modem keeps
// its old stat.
int set_state(SimModem &sim, RegCode code, const std::vector<std::string_view> &w, bool malformed,
              std::string *reply) {
    RegState s = sim.registration(code);
    for (size_t i = 1; i < w.size(); ++i) {
        // Splits at the first '=', so a second one would belong to the value and fail the checks
        // below.
        auto eq = w[i].find('=');
        if (eq == std::string_view::npos)
            return fail(reply, "expected key=value: " + std::string(w[i]));
        auto key = w[i].substr(0, eq);
        auto value = w[i].substr(eq + 1);
        // lac, tac and area are three names for the same field; if a line gives more than one of
        // them, the last counts.
        if (key == "lac" || key == "tac" || key == "area" || key == "ci" || key == "rac") {
            if (!is_hex(value))
                return fail(reply, "not hexadecimal: " + std::string(w[i]));
            const size_t digits = key == "ci"    ? ci_digits(code)
                                  : key == "rac" ? kRacDigits
                                                 : area_digits(code);
            // Only too many digits are refused; shorter values pass as written, without padding.
            // "tac=1A2B3" has 5 digits: too long for cereg, which takes 4, but accepted for
            // c5greg, which takes 6.
            if (!malformed && value.size() > digits)
                return fail_27007(reply, std::string(key) + " has at most " +
                                             std::to_string(digits) + " hexadecimal digits");
            (key == "ci" ? s.ci : key == "rac" ? s.rac : s.area) = value;
            continue;
        }
        if (key == "nssai") {
            if (!is_nssai(value))
                return fail(reply, "not an NSSAI: " + std::string(w[i]));
            s.nssai = value;
            continue;
        }
        auto n = at_parse_int(value);
        if (!n)
            return fail(reply, "not a number: " + std::string(w[i]));
        // Points into the copy s; null marks a key that is none of the known ones. Since the value
        // was parsed first, an unknown key with a text value is refused as not a number.
        int *field = key == "stat"           ? &s.stat
                     : key == "act"          ? &s.act
                     : key == "cause_type"   ? &s.cause_type
                     : key == "reject_cause" ? &s.reject_cause
                                             : nullptr;
        if (field == nullptr)
            return fail(reply, "unknown field: " + std::string(key));
        // reject_cause gets INT_MAX, so for it the test below refuses only negative numbers.
        const int most = key == "stat"         ? kMaxStat
                         : key == "act"        ? kMaxAct
                         : key == "cause_type" ? kMaxCauseType
                                               : INT_MAX;
        if (!malformed && (*n < 0 || *n > most))
            return fail_27007(reply, outside(key, 0, most));
        *field = *n;
    }
    // One call for all the fields, so the line causes at most one unsolicited code however many
    // fields it names.
    sim.set_registration(code, s);
    return 0;
}

// A numeric operator as 27.007 writes it: the MCC and a 2- or 3-digit MNC.
bool is_plmn(std::string_view text) {
    if (text.size() != 5 && text.size() != 6)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Empty fields are kept, since the count decides: "1,,,,,,," has seven commas and so gives the
// eight fields wanted, a rat of 1 and seven empty texts. Only the rat has to be a number; the
// others are stored as written.
int set_c2k(SimModem &sim, std::string_view list, std::string *reply) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t comma = list.find(',', start);
        fields.emplace_back(
            list.substr(start, comma == std::string_view::npos ? comma : comma - start));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    if (fields.size() != 8)
        return fail(reply, "c2k takes 8 comma-separated fields");
    auto rat = at_parse_int(fields[0]);
    if (!rat)
        return fail(reply, "c2k rat is not a number");
    C2kCell cell;
    cell.rat = *rat;
    for (size_t i = 0; i < 7; ++i)
        cell.fields[i] = fields[i + 1];
    sim.set_c2k_cell(cell);
    return 0;
}

int run_control(SimModem &sim, std::string_view line, std::string *reply) {
    auto w = words(line);
    if (w.empty())
        return fail(reply, "empty control line");
    // A line no modem sends, on purpose: its values are taken as they are.
    const bool malformed = w[0] == "malformed";
    if (malformed) {
        // The word has to go from both forms of the line: w is indexed by position, and rest_after
        // counts words in line again for the final result code of "fail".
        line = rest_after(line, 1);
        w.erase(w.begin());
        if (w.empty() || (!to_code(w[0]) && w[0] != "operator" && w[0] != "fail"))
            return fail(reply, "malformed goes before cgreg, cereg, c5greg, operator or fail");
    }
    const auto verb = w[0];

    if (auto code = to_code(verb))
        return set_state(sim, *code, w, malformed, reply);
    if (verb == "mode" || verb == "reject-mode3") {
        // The count is tested before w[1] is read; a wrong count and an unknown code name end in
        // the same refusal.
        auto code = w.size() == 3 ? to_code(w[1]) : std::nullopt;
        if (!code)
            return fail(reply, std::string(verb) + " takes cgreg|cereg|c5greg and a value");
        if (verb == "mode") {
            auto n = at_parse_int(w[2]);
            if (!n || *n < 0 || *n > 3)
                return fail(reply, "mode is 0..3");
            sim.set_report_mode(*code, *n);
            return 0;
        }
        if (w[2] != "on" && w[2] != "off")
            return fail(reply, "reject-mode3 takes on|off");
        sim.set_reject_mode3(*code, w[2] == "on");
        return 0;
    }
    if (verb == "5gs-only" || verb == "5gs") {
        // The test below asks whether a value was given, not which: for "5gs off" the optional
        // holds false and passes.
        auto on = w.size() == 2 ? on_off(w[1]) : std::nullopt;
        if (!on)
            return fail(reply, std::string(verb) + " takes on|off");
        if (verb == "5gs-only")
            sim.set_5gs_only(*on);
        else
            sim.set_5gs_support(*on);
        return 0;
    }
    if (verb == "operator") {
        // Without an ACT the technology is 7. A wrong count of words also gets 7 here and is
        // refused by the test that follows.
        auto act = w.size() == 3 ? at_parse_int(w[2]) : std::optional<int>(7);
        if (w.size() < 2 || w.size() > 3 || !act)
            return fail(reply, "operator takes PLMN [ACT]");
        if (!malformed && !is_plmn(w[1]))
            return fail_27007(reply, "a PLMN is 5 or 6 digits");
        if (!malformed && (*act < 0 || *act > kMaxAct))
            return fail_27007(reply, outside("act", 0, kMaxAct));
        sim.set_operator(w[1], *act);
        return 0;
    }
    if (verb == "csra") {
        auto n = w.size() == 2 ? at_parse_int(w[1]) : std::nullopt;
        if (!n)
            return fail(reply, "csra takes a number");
        sim.set_csra(*n);
        return 0;
    }
    if (verb == "c2k") {
        if (w.size() != 2)
            return fail(reply, "c2k takes RAT,SID,NID,BAND,BSID,SECTOR,PN,CHANNEL");
        return set_c2k(sim, w[1], reply);
    }
    if (verb == "fail" || verb == "drop") {
        // "drop" takes exactly three words, while "fail" may have more because its final result
        // code can hold blanks.
        auto n = w.size() >= 3 ? at_parse_int(w[1]) : std::nullopt;
        if (!n || *n <= 0 || (verb == "drop" && w.size() != 3))
            return fail(reply, std::string(verb) + " takes COUNT PREFIX" +
                                   (verb == "fail" ? " [FINAL]" : ""));
        if (verb == "drop") {
            sim.drop_next(prefix_word(w[2]), *n);
            return 0;
        }
        // Taken from the line and not from the words, so blanks inside are kept: "fail 2 AT+CGREG
        // +CME ERROR: 3" gives "+CME ERROR: 3".
        auto final_line = rest_after(line, 3);
        if (final_line.empty())
            final_line = "ERROR";
        // The modem sends this text as the end of the response, so something that is no final
        // result code is accepted only when asked for with "malformed".
        if (!malformed && at_final_kind(final_line) == FinalKind::none)
            return fail(reply, "not a final result code: " + std::string(final_line) +
                                   std::string(kMalformedHint));
        sim.fail_next(prefix_word(w[2]), *n, final_line);
        return 0;
    }
    if (verb == "delay") {
        // The count of words first: GCC 12 at -Os takes an optional chosen by
        // ?: for one read uninitialised (-Wmaybe-uninitialized).
        constexpr const char *usage = "delay takes MS PREFIX [COUNT]";
        if (w.size() < 3 || w.size() > 4)
            return fail(reply, usage);
        auto ms = at_parse_int(w[1]);
        auto n = w.size() == 4 ? at_parse_int(w[3]) : std::optional<int>(1);
        if (!ms || *ms < 0 || !n || *n <= 0)
            return fail(reply, usage);
        // 600000 is still accepted and 600001 is refused. This limit holds with no way round, as
        // "malformed" is not allowed before "delay".
        if (*ms > kSimMaxDelayMs)
            return fail(reply, "delay is 0 to " + std::to_string(kSimMaxDelayMs) + " ms");
        sim.delay_next(prefix_word(w[2]), std::chrono::milliseconds(*ms), *n);
        return 0;
    }
    // From here on, verbs without arguments match only when they stand alone: "release now" falls
    // through to the refusal at the end.
    if (verb == "release" && w.size() == 1) {
        sim.release_delayed();
        return 0;
    }
    if (verb == "clear" && w.size() == 1) {
        sim.clear_knobs();
        return 0;
    }
    if (verb == "reset" && w.size() == 1) {
        sim.reset();
        return 0;
    }
    if (verb == "urc") {
        // The blanks before the text are dropped and those inside it kept.
        auto text = rest_after(line, 1);
        if (text.empty())
            return fail(reply, "urc takes a text");
        sim.emit_unsolicited(text);
        return 0;
    }
    if (verb == "commands" && w.size() == 1) {
        // Without a reply the line still succeeds; there is just nowhere to put the answer.
        if (reply != nullptr)
            for (const auto &c : sim.commands())
                *reply += c + "\n";
        return 0;
    }
    if (verb == "changes" && w.size() == 1) {
        if (reply != nullptr)
            *reply = std::to_string(sim.changes()) + "\n";
        return 0;
    }
    return fail(reply, "unknown control command: " + std::string(verb));
}

} // namespace

int sim_control(SimModem &sim, std::string_view line, std::string *reply) {
    if (reply != nullptr)
        reply->clear();
    const int rc = run_control(sim, line, reply);
    // Split again from the line as given, so a "malformed" line is counted under that word. w[0]
    // exists whenever rc is 0, because run_control refuses a line without words.
    auto w = words(line);
    // What only asks, and reset itself, leaves the modem as it was.
    if (rc == 0 && w[0] != "commands" && w[0] != "changes" && w[0] != "reset")
        sim.count_change();
    return rc;
}

} // namespace mdmngr
