// The pairing of a modem's lines with the commands written to it, driven as
// the tty modem drives it (a time limit per command, a marker after a
// timeout), against a simulated modem in virtual time whose every answer,
// delay and unsolicited code comes from the input.  The bytes go through the
// line framing, cut into chunks.
//
// A modem that answers every line in order, however late (the input picks
// delays past the time limit, echo or none, NUL bytes and overlong lines in
// answers, codes anywhere): every command that ends within its time limit
// gets exactly its own answer, and the codes delivered are exactly the codes
// the modem sent, in order.  The same modem with stray final result codes
// now and then (while it is idle, or ahead of an answer, a few commands
// apart), which otherwise answers in time and as 27.007 has it (a read's OK
// with its information line): the codes delivered are still exactly those
// sent, so no answer is taken for one; while every command since the first
// stray is a read answered with its information text, every answer a command
// gets is its own or the first part of it, never another command's, and
// each stray costs at most the read it hits; and once the modem has
// answered, commands are answered exactly again.  (An answer without
// information text, an error or a command's bare OK, leaves nothing that
// tells its final result code from the one before, which a stray may have
// shifted onto it.)  A hostile modem (lost lines, stray bytes, stray final
// result codes, unfinished and endless lines): nothing is checked but
// memory, bounds and that, once it behaves, commands are answered again.
//
// The modem speaks 27.007: its registration read answers are in read form
// ("+CGREG: <n>,<stat>,...") and its +CREG codes in code form.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <queue>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz/fuzz_env.h"
#include "platform/mdmngr/at_lines.h"
#include "platform/mdmngr/at_pairing.h"

namespace {

using mdmngr::AtLineFramer;
using mdmngr::AtOutcome;
using mdmngr::AtPairing;
using Clock = AtPairing::Clock;
using std::chrono::milliseconds;

constexpr milliseconds kLimit{100};

struct Command {
    const char *text;
    const char *prefix; // of its information lines; null: it has none
};
constexpr Command kCommands[] = {
    {"AT+CGREG?", "+CGREG"}, {"AT+CEREG?", "+CEREG"}, {"AT+EOPS?", "+EOPS"},
    {"AT+CGREG=2", nullptr}, {"AT", nullptr},
};
// Codes the modem sends unsolicited; no command answers with these prefixes,
// so where each belongs is never in doubt.
constexpr const char *kCodes[] = {"+CREG: ", "+CIEV: "};
constexpr const char *kStrayFinals[] = {"OK", "ERROR", "+CME ERROR: 30"};
// Strays at least this many commands apart.
constexpr int kCommandsBetweenStrays = 2;

struct Event {
    Clock::time_point at;
    uint64_t seq;
    std::string bytes;
    bool operator>(const Event &o) const { return at != o.at ? at > o.at : seq > o.seq; }
};

class Simulation final : public AtPairing::CodeTest {
  public:
    explicit Simulation(FuzzedDataProvider &in) : in_(in), pairing_(*this, kLimit) {
        const uint8_t flags = in_.ConsumeIntegral<uint8_t>();
        echo_ = flags & 1;
        echo_at_once_ = flags & 2;
        hostile_ = flags & 4;
        strays_ = !hostile_ && (flags & 8);
    }

    bool is_code(std::string_view line) override {
        for (const char *p : {"+CREG", "+CIEV", "+CGREG", "+CEREG"})
            if (mdmngr::at_starts_with(line, p))
                return true;
        return false;
    }

    void run() {
        while (in_.remaining_bytes() > 0) {
            switch (in_.ConsumeIntegralInRange<int>(0, 8)) {
            case 0:
            case 1:
                command(kCommands[in_.ConsumeIntegralInRange<size_t>(0, std::size(kCommands) - 1)]);
                break;
            case 2: { // a code at some time from now
                const std::string text =
                    code_text(in_.ConsumeBool(), without_breaks(in_.ConsumeRandomLengthString(12)));
                const Clock::time_point at =
                    now_ + milliseconds(in_.ConsumeIntegralInRange<int>(0, 300));
                if (!hostile_)
                    codes_sent_[{at, seq_}] = text; // in the order they go out
                schedule(at, "\r\n" + with_nuls(text) + "\r\n");
                break;
            }
            case 3: // time passes
                wait_until(now_ + milliseconds(in_.ConsumeIntegralInRange<int>(0, 300)));
                break;
            case 4:
                nuls_ = in_.ConsumeBool();
                break;
            case 5:
                overlong_next_ = true;
                break;
            case 6: // hostile: the next line the modem receives is lost
                lose_next_ = hostile_;
                break;
            case 7: { // hostile: any bytes, now
                std::string bytes;
                if (in_.ConsumeBool()) {
                    bytes = in_.ConsumeRandomLengthString(64);
                } else {
                    const size_t n = in_.ConsumeIntegralInRange<size_t>(0, 2 * mdmngr::kAtMaxLine);
                    bytes.assign(n, in_.ConsumeIntegral<char>());
                }
                if (hostile_)
                    schedule(now_, std::move(bytes));
                break;
            }
            case 8: // strays: a final result code now or ahead of the next answer
                stray(kStrayFinals[in_.ConsumeIntegralInRange<size_t>(0, 2)], in_.ConsumeBool());
                break;
            }
        }
        finish();
    }

  private:
    struct Answer {
        std::vector<std::string> lines; // as the framing gives them
        std::string final_line;
    };

    static std::string without_breaks(std::string text) {
        std::string out;
        for (char c : text)
            if (c != '\r' && c != '\n' && c != '\0')
                out.push_back(c);
        return out;
    }
    static std::string quoted(const std::string &text) {
        std::string out = "\"";
        for (char c : text)
            if (c != '"')
                out.push_back(c);
        return out + "\"";
    }
    // +CREG in code form ("<stat>,"<text>""), +CIEV as it comes.
    static std::string code_text(bool ciev, const std::string &text) {
        if (ciev)
            return kCodes[1] + text;
        return kCodes[0] + std::to_string(text.size() % 12) +
               (text.empty() ? "" : "," + quoted(text));
    }
    // A read answer: a registration in read form ("<n>,<stat>[,"<text>"]"),
    // any other as it comes.
    static std::string answer_line(const Command &c, const std::string &text) {
        const std::string prefix = std::string(c.prefix) + ": ";
        if (mdmngr::at_registration_form(prefix) == mdmngr::RegistrationForm::neither)
            return prefix + text;
        return prefix + std::to_string(text.size() % 4) + "," + std::to_string(text.size() % 12) +
               (text.empty() ? "" : "," + quoted(text));
    }

    void stray(const char *final_line, bool ahead_of_answer) {
        if (!strays_ || commands_since_stray_ < kCommandsBetweenStrays)
            return;
        commands_since_stray_ = 0;
        ++strays_sent_;
        if (ahead_of_answer)
            stray_next_ = final_line;
        else if (busy_until_ <= now_) // idle: no answer on its way
            schedule(now_, std::string("\r\n") + final_line + "\r\n");
    }
    std::string with_nuls(const std::string &text) {
        if (!nuls_ || text.empty())
            return text;
        return text.substr(0, 1) + std::string(1, '\0') + text.substr(1);
    }

    void schedule(Clock::time_point at, std::string bytes) {
        events_.push({at, seq_++, std::move(bytes)});
    }

    // The modem takes a line up after the ones before it and answers it
    // after its delay; its echo comes as it arrives or as it is taken up.
    void modem_receives(const std::string &line, const Answer &answer, milliseconds delay) {
        if (lose_next_) {
            lose_next_ = false;
            return;
        }
        const Clock::time_point start = std::max(now_, busy_until_);
        if (echo_)
            schedule(echo_at_once_ ? now_ : start, line + "\r");
        if (stray_next_ != nullptr)
            schedule(start, std::string("\r\n") + stray_next_ + "\r\n");
        stray_next_ = nullptr;
        const size_t n = answer.lines.size();
        for (size_t i = 0; i < n; ++i)
            schedule(start + delay * static_cast<int>(i + 1) / static_cast<int>(n + 1),
                     "\r\n" + with_nuls(answer.lines[i]) + "\r\n");
        if (overlong_next_)
            schedule(start + delay / 2, "\r\n" + std::string(mdmngr::kAtMaxLine + 1, 'L') + "\r\n");
        overlong_next_ = false;
        schedule(start + delay, "\r\n" + answer.final_line + "\r\n");
        busy_until_ = start + delay;
    }

    void write_marker() {
        pairing_.marker_written(now_);
        // Markers are quick when the modem gets to them (well within half a
        // time limit): that is what tells a lost marker from a slow one.
        modem_receives(std::string(AtPairing::kMarker), {{}, "OK"}, milliseconds(seq_ % 21));
    }

    // Delivers the next event due by t, or lets time reach t.
    void step(Clock::time_point t) {
        if (!events_.empty() && events_.top().at <= t) {
            Event e = events_.top();
            events_.pop();
            now_ = std::max(now_, e.at);
            deliver(e);
        } else {
            now_ = std::max(now_, t);
        }
    }

    void wait_until(Clock::time_point t) {
        while (now_ < t || (!events_.empty() && events_.top().at <= t))
            step(t);
    }

    void deliver(const Event &e) {
        std::string_view rest(e.bytes);
        size_t cut = e.seq % 7 + 1;
        while (!rest.empty()) {
            std::string_view chunk = rest.substr(0, cut);
            rest.remove_prefix(chunk.size());
            cut = cut * 5 % 11 + 1;
            for (;;) {
                AtLineFramer::Took took = framer_.take(chunk);
                if (took == AtLineFramer::Took::nothing)
                    break;
                if (took != AtLineFramer::Took::line)
                    continue;
                const std::string_view line = framer_.line();
                if (line.empty() || line.size() > mdmngr::kAtMaxLine)
                    abort();
                // What the modem manager delivers: a code some subscription wants.
                if (pairing_.take_line(line, now_) == AtPairing::Use::code && is_code(line)) {
                    if (!hostile_) {
                        if (codes_sent_.empty() || codes_sent_.begin()->second != line)
                            abort(); // a code the modem never sent, or one out of order
                        codes_sent_.erase(codes_sent_.begin());
                    }
                }
            }
        }
    }

    // One command as TtyModem::execute runs it.  True when it was answered.
    bool execute(const Command &c, const Answer &answer, milliseconds delay) {
        ++commands_since_stray_;
        // An answer without information text leaves nothing that tells its
        // final result code from one a stray has shifted onto it.
        const bool with_text = std::string_view(c.text).back() == '?' && answer.final_line == "OK";
        exact_after_strays_ = exact_after_strays_ && (with_text || strays_sent_ == 0);
        const Clock::time_point deadline = now_ + kLimit;
        pairing_.settle_before(c.text, now_);
        while (!pairing_.in_step()) {
            if (now_ >= deadline)
                return false;
            if (pairing_.marker_wanted(now_)) {
                write_marker();
                continue;
            }
            const Clock::time_point due = pairing_.marker_due();
            if (due <= now_)
                abort(); // due, yet not wanted: the tty modem would spin
            step(std::min(deadline, due));
        }
        pairing_.begin(c.text, now_);
        modem_receives(c.text, answer, delay);
        while (!pairing_.done() && now_ < deadline)
            step(deadline);
        if (pairing_.done()) {
            AtOutcome out = pairing_.take_outcome();
            size_t bytes = 0;
            for (const auto &l : out.lines)
                bytes += l.size();
            if (bytes > AtPairing::kMaxAnswerBytes || out.timed_out)
                abort();
            const bool own = out.lines == answer.lines && out.final_line == answer.final_line &&
                             out.ok == (answer.final_line == "OK");
            const bool first_part =
                out.lines.size() <= answer.lines.size() &&
                std::equal(out.lines.begin(), out.lines.end(), answer.lines.begin());
            if (!own && !hostile_ && !strays_)
                abort(); // another line's answer, or its own cut
            if (!own && strays_ && exact_after_strays_ && (!first_part || ++wrong_ > strays_sent_))
                abort(); // another read's answer, or a stray cost more than the read it hit
            return own;
        }
        pairing_.give_up();
        framer_.drop_partial();
        if (pairing_.marker_wanted(now_))
            write_marker();
        return false;
    }

    Answer plan(const Command &c) {
        Answer a;
        const int lines = c.prefix != nullptr ? in_.ConsumeIntegralInRange<int>(0, 2) : 0;
        for (int i = 0; i < lines; ++i)
            a.lines.push_back(answer_line(c, without_breaks(in_.ConsumeRandomLengthString(24))));
        a.final_line = in_.ConsumeBool() ? "OK" : "+CME ERROR: 30";
        // The guarantee for strays is for a modem that answers a read OK with
        // its information line, as 27.007 has it.
        if (strays_ && a.lines.empty() && a.final_line == "OK" &&
            std::string_view(c.text).back() == '?')
            a.lines.push_back(answer_line(c, ""));
        return a;
    }

    void command(const Command &c) {
        Answer a = plan(c);
        // Mostly in time; now and then late, up to four time limits.
        const int tenths = in_.ConsumeIntegralInRange<int>(0, 40);
        milliseconds delay = tenths < 8 ? milliseconds(tenths) : kLimit * tenths / 10;
        // With strays, a modem that answers in time: each answer within a
        // quarter of the time limit, so one queued behind another's is too.
        if (strays_)
            delay = std::min(delay, kLimit / 4);
        execute(c, a, delay);
    }

    // Whatever the modem still owes comes; then, with a modem that behaves,
    // a command is answered at once (within a few tries after a hostile
    // one), and the next one too.
    void finish() {
        const bool was_hostile = hostile_;
        lose_next_ = false;
        stray_next_ = nullptr;
        wait_until(std::max(now_, busy_until_) + 10 * kLimit);
        if (was_hostile) {
            schedule(now_, "\r\n"); // its last unfinished line ends
            wait_until(now_);
        }
        hostile_ = false;
        if (!codes_sent_.empty() || (!was_hostile && !pairing_.in_step()))
            abort(); // a code the modem sent was lost, or an answer was not counted
        const Command &read = kCommands[0];
        bool answered = false;
        for (int i = 0; i < (was_hostile ? 4 : 1) && !answered; ++i)
            answered = execute(read, {{"+CGREG: 2,1"}, "OK"}, milliseconds(1));
        if (!answered || !execute(read, {{"+CGREG: 2,5"}, "OK"}, milliseconds(1)))
            abort();
    }

    FuzzedDataProvider &in_;
    AtLineFramer framer_;
    AtPairing pairing_;
    bool echo_ = false, echo_at_once_ = false, hostile_ = false, strays_ = false;
    const char *stray_next_ = nullptr; // a stray final ahead of the next answer
    int commands_since_stray_ = kCommandsBetweenStrays;
    int strays_sent_ = 0, wrong_ = 0;
    bool exact_after_strays_ = true; // every answer since the first stray has its text
    bool nuls_ = false, overlong_next_ = false, lose_next_ = false;
    Clock::time_point now_ = Clock::time_point() + std::chrono::hours(1);
    Clock::time_point busy_until_ = now_;
    std::priority_queue<Event, std::vector<Event>, std::greater<Event>> events_;
    uint64_t seq_ = 0;
    std::map<std::pair<Clock::time_point, uint64_t>, std::string> codes_sent_;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    nwmngr_fuzz_env_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    Simulation(in).run();
    return 0;
}
