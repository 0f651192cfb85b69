#include "tools/scenario_parser.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <optional>
#include <vector>

#include "base/hex_digit.h"
#include "base/tafe.h"
#include "platform/cutils/line_ends.h"
#include "platform/cutils/property_host.h"
#include "platform/mdmngr/mdmngr_host.h"
#include "platform/mdmngr/sim_control.h"
#include "tools/event_decoder.h"
#include "tools/input_file.h"
#include "tools/limits.h"
#include "tools/peer_events.h"

namespace nwhost {

namespace {

struct Token {
    std::string text;              // unquoted, unescaped
    bool quoted = false;           // some part of it stood in double quotes
    size_t eq = std::string::npos; // position of the first '=' outside quotes
};

// A word from the file as an error message quotes it: control bytes and
// bytes outside ASCII escaped, so a binary file gives a readable message.
std::string shown(std::string_view word) {
    std::string out;
    for (char c : escape_text(word)) {
        if (static_cast<unsigned char>(c) < 0x80) {
            out += c;
            continue;
        }
        char buf[8];
        // Without the cast a negative char would be widened with its sign and print as eight
        // digits instead of two.
        snprintf(buf, sizeof(buf), "\\x%02x", static_cast<unsigned char>(c));
        out += buf;
    }
    return out;
}

// Carries the reason alone; parse_scenario adds the place. It does not derive from std::exception,
// so a handler for that type would not catch it.
class LineError {
  public:
    explicit LineError(std::string message) : message(std::move(message)) {}
    std::string message;
};

// A backslash escape inside quotes: \" \\ \r \n \t and \xNN.
char unescape(std::string_view s, size_t &i) {
    // On entry i is at the character after the backslash, on return at the last character of the
    // escape, and the caller steps past it. For \x41, i moves from the 'x' to the '1' and the
    // result is 65, 'A'.
    char c = s[i];
    switch (c) {
    case 'r':
        return '\r';
    case 'n':
        return '\n';
    case 't':
        return '\t';
    case '"':
        return '"';
    case '\\':
        return '\\';
    case 'x': {
        if (i + 2 < s.size()) {
            const int high = hex_digit_value(s[i + 1]), low = hex_digit_value(s[i + 2]);
            if (high >= 0 && low >= 0) {
                i += 2;
                return static_cast<char>(high * 16 + low);
            }
        }
        throw LineError("bad \\x escape: two hexadecimal digits must follow");
    }
    default:
        throw LineError(std::string("unknown escape \\") + c);
    }
}

// Words separated by blanks; a double-quoted part may hold blanks.
std::vector<Token> tokenize(std::string_view s) {
    // Quoted and bare parts that touch form one token, and "" alone gives an empty token marked as
    // quoted. Outside quotes a backslash is an ordinary character.
    std::vector<Token> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            ++i;
        if (i >= s.size())
            break;
        Token t;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t') {
            if (s[i] == '"') {
                t.quoted = true;
                ++i;
                bool closed = false;
                while (i < s.size()) {
                    if (s[i] == '"') {
                        closed = true;
                        ++i;
                        break;
                    }
                    // A backslash that ends the line leaves closed false, so it is reported as an
                    // unterminated quote.
                    if (s[i] == '\\') {
                        ++i;
                        if (i >= s.size())
                            break;
                        t.text += unescape(s, i);
                        ++i;
                        continue;
                    }
                    t.text += s[i++];
                }
                if (!closed)
                    throw LineError("unterminated quote");
                continue;
            }
            // Once a quote has opened in a token, a later '=' no longer counts, so "a"=b has no
            // name part while a="b=c" splits at the first '='.
            if (s[i] == '=' && t.eq == std::string::npos && !t.quoted)
                t.eq = t.text.size();
            t.text += s[i++];
        }
        out.push_back(std::move(t));
    }
    return out;
}

// A whole number as scenario files write them: decimal, or hexadecimal after
// "0x", with an optional sign.  Nothing when the text is not one; a number
// past 64 bits is a bad line rather than a wrapped value.
std::optional<int64_t> parse_number(std::string_view s) {
    if (s.empty())
        return std::nullopt;
    bool neg = false;
    size_t i = 0;
    if (s[0] == '-' || s[0] == '+') {
        neg = s[0] == '-';
        i = 1;
    }
    int base = 10;
    // At least one character must follow the prefix. A bare "0x" stays decimal, fails at the 'x'
    // and so is text, not a number.
    if (s.size() > i + 2 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= s.size())
        return std::nullopt;
    // Summed as the magnitude, so INT64_MIN itself can be written.
    const uint64_t limit = neg ? uint64_t{1} << 63 : uint64_t{INT64_MAX};
    uint64_t v = 0;
    bool too_big = false;
    for (; i < s.size(); ++i) {
        char c = s[i];
        int d = c >= '0' && c <= '9'                 ? c - '0'
                : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
        if (d < 0)
            return std::nullopt;
        // Tests whether v * base + d would pass the limit without computing it. With v at
        // 922337203685477580, a last digit of 7 still fits a positive number and 8 does not. The
        // scan goes on after an overflow, because a later non-digit makes the whole word plain
        // text and not an error.
        if (v > (limit - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base))
            too_big = true;
        else
            v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    }
    if (too_big)
        throw LineError("number " + std::string(s) +
                        " is out of range (-9223372036854775808 to 9223372036854775807)");
    // The subtraction is done unsigned, since negating 2^63 as a signed value would overflow; the
    // result converts to INT64_MIN.
    return neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}

// Quotes force text: 5 is a number and "5" is not. The text is kept in both cases, so a caller can
// still use the value as it was written.
Value make_value(const std::string &text, bool quoted) {
    Value v;
    v.text = text;
    if (!quoted) {
        if (auto n = parse_number(text)) {
            v.numeric = true;
            v.number = *n;
        }
    }
    return v;
}

// A name=value token: the value part may stand in quotes.
Assignment assignment(const Token &t, bool *contains = nullptr) {
    if (t.eq == std::string::npos || t.eq == 0)
        throw LineError("expected name=value, got '" + shown(t.text) + "'");
    Assignment a;
    a.name = t.text.substr(0, t.eq);
    // In name~=text the '~' is the last character before the '=', so it arrives as the end of the
    // name and is taken off here. A caller that passes no contains pointer does not accept that
    // form.
    if (contains != nullptr) {
        *contains = !a.name.empty() && a.name.back() == '~';
        if (*contains)
            a.name.pop_back();
    } else if (!a.name.empty() && a.name.back() == '~') {
        throw LineError("'~=' is for expect and wait steps");
    }
    if (a.name.empty())
        throw LineError("expected name=value, got '" + shown(t.text) + "'");
    a.value = make_value(t.text.substr(t.eq + 1), t.quoted);
    return a;
}

// The rest of a line after its first word; one quoted string is unquoted.
std::string rest_text(std::string_view line, std::string_view verb) {
    // The verb gives just the length to skip, so an empty one skips nothing but blanks. A rest
    // that does not begin with a quote is returned as it stands, with inner quotes, backslashes
    // and blanks: urc +X: "a  b" keeps both quotes and both blanks.
    std::string_view rest = line.substr(verb.size());
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
        rest.remove_prefix(1);
    if (!rest.empty() && rest.front() == '"') {
        auto tokens = tokenize(rest);
        if (tokens.size() != 1 || tokens[0].eq != std::string::npos)
            throw LineError("a quoted text must be the whole rest of the line");
        return tokens[0].text;
    }
    return std::string(rest);
}

int32_t task_arg(const std::vector<Token> &tokens, size_t i, const char *verb) {
    if (i >= tokens.size())
        throw LineError(std::string(verb) + " needs a task and an event, as in '" + verb +
                        " 201 803'");
    auto task = task_by_name(tokens[i].text);
    if (!task)
        throw LineError("unknown task '" + shown(tokens[i].text) + "'");
    return *task;
}

uint32_t event_arg(const std::vector<Token> &tokens, size_t i, const char *verb) {
    if (i >= tokens.size())
        throw LineError(std::string(verb) + " needs an event after the task");
    auto ev = event_by_name(tokens[i].text);
    if (!ev)
        throw LineError("unknown event '" + shown(tokens[i].text) + "'");
    return *ev;
}

// Reads the tests from tokens[first] on. The names from, reply and len are accepted for any event
// in addition to its own fields, and an unknown name is refused with a list of those that would
// do.
std::vector<FieldMatch> matches_from(const std::vector<Token> &tokens, size_t first,
                                     uint32_t event) {
    std::vector<std::string> names = field_names(event);
    std::vector<FieldMatch> out;
    for (size_t i = first; i < tokens.size(); ++i) {
        bool contains = false;
        Assignment a = assignment(tokens[i], &contains);
        bool known = a.name == "from" || a.name == "reply" || a.name == "len";
        for (const auto &n : names)
            known = known || n == a.name;
        if (!known) {
            std::string list;
            for (const auto &n : names)
                list += n + ", ";
            throw LineError("event " + std::to_string(event) + " has no field '" + a.name +
                            "' (fields: " + list + "from, reply, len)");
        }
        // A task given by name is replaced by its number. This must come before the check below,
        // which may refuse a text where a number belongs.
        if (a.name == "from" && !a.value.numeric) {
            auto task = task_by_name(a.value.text);
            if (!task)
                throw LineError("unknown task '" + shown(a.value.text) + "'");
            a.value.numeric = true;
            a.value.number = *task;
        }
        // Such a test could never hold; said now rather than after a wait.
        if (!contains && !a.value.numeric && numeric_field(event, a.name))
            throw LineError("field '" + a.name + "' is a number, not '" + shown(a.value.text) +
                            "'" + (a.value.text.empty() ? " (no value given)" : ""));
        out.push_back(FieldMatch{a.name, contains, a.value});
    }
    return out;
}

// "TASK EVENT [field=value ...]", as wait and the expect steps take it.
void event_test_args(const std::vector<Token> &tokens, const char *verb, Step &step) {
    // The event has to be read before the matches, because it decides which field names are known.
    step.task = task_arg(tokens, 1, verb);
    step.event = event_arg(tokens, 2, verb);
    step.matches = matches_from(tokens, 3, step.event);
}

// Words the tty program's own control knows beyond the simulated modem's.
bool is_tty_program_control(std::string_view line) {
    // The blank after urc-in-next is part of the twelve characters compared, so the word without
    // an argument is not accepted here and goes to the simulated modem's check. What follows the
    // blank is not examined.
    return line == "echo on" || line == "echo off" || line.substr(0, 12) == "urc-in-next ";
}

// What a step's parser reads: the whole line, its words (the verb first) and
// the verb as the table names it.
struct StepLine {
    std::string_view line;
    const std::vector<Token> &tokens;
    const char *verb;

    // A bad line when words follow the first count.
    void no_more(size_t count) const {
        if (tokens.size() > count)
            throw LineError("unexpected '" + shown(tokens[count].text) + "' after " + verb);
    }
};

void parse_set(const StepLine &in, Step &step) {
    if (in.tokens.size() < 2)
        throw LineError("set needs a property name and a value");
    // The key is a plain word; the value is the rest of the line.
    std::string_view after = in.line.substr(strlen(in.verb));
    while (!after.empty() && (after.front() == ' ' || after.front() == '\t'))
        after.remove_prefix(1);
    size_t key_end = after.find_first_of(" \t");
    step.key = std::string(after.substr(0, key_end));
    if (in.tokens[1].quoted || step.key.find('"') != std::string::npos)
        throw LineError("a property name stands without quotes");
    // The store's own rule, so a name it would refuse is a bad line
    // before the run rather than a failed step in it.
    if (!property_name_legal(step.key.data(), step.key.size()))
        throw LineError("bad property name '" + shown(step.key) +
                        "' (letters, digits and _-.@:, dots only between parts, at most 255)");
    if (key_end == std::string_view::npos)
        throw LineError("set needs a value after " + step.key + " (\"\" unsets it)");
    step.text = rest_text(after.substr(key_end), "");
    if (step.text.size() >= PROPERTY_VALUE_MAX)
        throw LineError("property value longer than " + std::to_string(PROPERTY_VALUE_MAX - 1) +
                        " characters");
}

// A verb that stands alone: start, expect-hangup.
void parse_verb_alone(const StepLine &in, Step & /*step*/) {
    in.no_more(1);
}

void parse_modem(const StepLine &in, Step &step) {
    step.text = rest_text(in.line, in.verb);
    if (step.text.empty())
        throw LineError("modem needs a control line, as in 'modem cgreg stat=0'");
    if (!is_tty_program_control(step.text)) {
        // Tried on a modem of its own, so a bad line shows before the run.
        mdmngr::SimModem scratch;
        std::string reply;
        if (mdmngr::sim_control(scratch, step.text, &reply) != 0)
            throw LineError("modem: " + reply);
    }
}

void parse_urc(const StepLine &in, Step &step) {
    step.text = rest_text(in.line, in.verb);
    if (step.text.empty())
        throw LineError("urc needs the text of a code, as in 'urc +CGREG: 1'");
}

void parse_send(const StepLine &in, Step &step) {
    if (in.tokens.size() < 2)
        throw LineError("send needs an event, as in 'send 806 data=1'");
    auto ev = event_by_name(in.tokens[1].text);
    if (!ev)
        throw LineError("unknown event '" + shown(in.tokens[1].text) + "'");
    step.event = *ev;
    for (size_t i = 2; i < in.tokens.size(); ++i)
        step.args.push_back(assignment(in.tokens[i]));
    OutgoingEvent check;
    std::string error;
    if (build_outgoing_event(step.event, step.args, &check, &error) != 0)
        throw LineError("send: " + error);
}

void parse_epdga(const StepLine &in, Step &step) {
    if (in.tokens.size() < 2)
        throw LineError("epdga needs mac=TEXT or answers=N");
    for (size_t i = 1; i < in.tokens.size(); ++i) {
        Assignment a = assignment(in.tokens[i]);
        if (a.name == "answers" &&
            !(a.value.numeric && a.value.number >= 0 && a.value.number <= 10))
            throw LineError("epdga answers takes 0 to 10");
        if (a.name != "answers" && a.name != "mac")
            throw LineError("epdga has no setting '" + a.name + "' (mac, answers)");
        step.args.push_back(a);
    }
}

void parse_supplicant_bss(const StepLine &in, Step &step) {
    step.key = in.tokens[2].text;
    if (step.key.size() != 17)
        throw LineError("supplicant bss needs a BSSID as xx:xx:xx:xx:xx:xx");
    bool has_freq = false;
    for (size_t i = 3; i < in.tokens.size(); ++i) {
        Assignment a = assignment(in.tokens[i]);
        if (a.name == "freq") {
            if (!a.value.numeric || a.value.number < INT32_MIN || a.value.number > INT32_MAX)
                throw LineError("freq takes a number of MHz");
            has_freq = true;
        } else if (a.name == "ie") {
            std::vector<uint8_t> bytes;
            if (!parse_hex(a.value.text, &bytes))
                throw LineError("ie takes an even number of hexadecimal digits");
        } else {
            throw LineError("supplicant bss has no setting '" + a.name + "' (freq, ie)");
        }
        a.value.numeric = a.name == "freq" && a.value.numeric;
        step.args.push_back(a);
    }
    if (!has_freq)
        throw LineError("supplicant bss needs freq=MHZ");
}

void parse_supplicant(const StepLine &in, Step &step) {
    constexpr const char *kUsage =
        "supplicant takes 'bss BSSID freq=N [ie=HEX]' or reply=normal|empty|none";
    if (in.tokens.size() >= 3 && in.tokens[1].text == "bss") {
        parse_supplicant_bss(in, step);
    } else if (in.tokens.size() == 2 && in.tokens[1].eq != std::string::npos) {
        Assignment a = assignment(in.tokens[1]);
        if (a.name != "reply" ||
            (a.value.text != "normal" && a.value.text != "empty" && a.value.text != "none"))
            throw LineError(kUsage);
        step.args.push_back(a);
    } else {
        throw LineError(kUsage);
    }
}

// "wait idle" waits for the tasks; any other wait for an event.
void parse_wait(const StepLine &in, Step &step) {
    if (in.tokens.size() >= 2 && in.tokens[1].text == "idle") {
        step.kind = StepKind::wait_idle;
        in.no_more(2);
    } else {
        event_test_args(in.tokens, in.verb, step);
    }
}

void parse_event_test(const StepLine &in, Step &step) {
    event_test_args(in.tokens, in.verb, step);
}

void parse_expect_log(const StepLine &in, Step &step) {
    step.text = rest_text(in.line, in.verb);
    if (step.text.empty())
        throw LineError("expect-log needs the text to look for");
}

void parse_sleep(const StepLine &in, Step &step) {
    in.no_more(2);
    std::optional<int64_t> ms =
        in.tokens.size() == 2 ? parse_number(in.tokens[1].text) : std::nullopt;
    if (!ms || *ms < 0 || *ms > kMaxTimeoutMs)
        throw LineError("sleep takes milliseconds, 0 to " + std::to_string(kMaxTimeoutMs));
    step.ms = *ms;
}

struct Verb {
    const char *name;
    StepKind kind; // the parser may pick another for a form of the verb
    void (*parse)(const StepLine &in, Step &step);
};

// Every step a scenario line can start with, in the order the unknown-step
// message lists them (tools/scenarios/README.md has their forms).
constexpr Verb kVerbs[] = {
    {"set", StepKind::set_property, parse_set},
    {"start", StepKind::start, parse_verb_alone},
    {"modem", StepKind::modem, parse_modem},
    {"urc", StepKind::urc, parse_urc},
    {"send", StepKind::send, parse_send},
    {"epdga", StepKind::epdga, parse_epdga},
    {"supplicant", StepKind::supplicant, parse_supplicant},
    {"wait", StepKind::wait_event, parse_wait},
    {"expect", StepKind::expect_event, parse_event_test},
    {"expect-none", StepKind::expect_none, parse_event_test},
    {"expect-seen", StepKind::expect_seen, parse_event_test},
    {"expect-log", StepKind::expect_log, parse_expect_log},
    {"expect-hangup", StepKind::expect_hangup, parse_verb_alone},
    {"sleep", StepKind::sleep, parse_sleep},
};

std::string verb_names() {
    std::string names;
    for (const Verb &v : kVerbs)
        names += std::string(names.empty() ? "" : ", ") + v.name;
    return names;
}

Step parse_line(std::string_view line) {
    const std::vector<Token> tokens = tokenize(line);
    const std::string &verb = tokens[0].text;
    for (const Verb &v : kVerbs) {
        if (verb == v.name) {
            Step step;
            step.kind = v.kind;
            v.parse(StepLine{line, tokens, v.name}, step);
            return step;
        }
    }
    throw LineError("unknown step '" + shown(verb) + "' (" + verb_names() + ")");
}

} // namespace

int parse_scenario(std::string_view text, const std::string &file, Scenario *out,
                   std::string *error) {
    Scenario sc;
    sc.name = file;
    int number = 0;
    for (size_t pos = 0; pos < text.size();) {
        const size_t end = cutils::find_line_end(text, pos);
        std::string_view line = text.substr(pos, end - pos);
        pos = end == std::string_view::npos ? text.size() : cutils::after_line_end(text, end);
        ++number;
        if (line.size() > kMaxLineBytes) {
            *error = file + ":" + std::to_string(number) + ": line longer than " +
                     std::to_string(kMaxLineBytes) + " bytes";
            return -1;
        }
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        if (sc.steps.size() >= kMaxScenarioSteps) {
            *error = file + ":" + std::to_string(number) + ": more than " +
                     std::to_string(kMaxScenarioSteps) + " steps";
            return -1;
        }
        try {
            Step step = parse_line(line);
            step.file = file;
            step.line = number;
            step.source = std::string(line);
            sc.steps.push_back(std::move(step));
        } catch (const LineError &e) {
            *error = file + ":" + std::to_string(number) + ": " + e.message;
            return -1;
        }
    }
    *out = std::move(sc);
    return 0;
}

int load_scenario_file(const std::string &path, Scenario *out, std::string *error) {
    std::string text, name;
    // The name that read_input hands back, and not the path, becomes the scenario's name and the
    // start of its error messages.
    if (read_input(path, kMaxScenarioBytes, &text, &name, error) != 0)
        return -1;
    return parse_scenario(text, name, out, error);
}

} // namespace nwhost
