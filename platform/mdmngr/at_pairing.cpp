#include "platform/mdmngr/at_pairing.h"

#include "platform/mdmngr/mdmngr_log.h"

namespace mdmngr {

namespace {

bool starts_with_any(std::string_view line, const std::vector<std::string> &prefixes) {
    for (const auto &p : prefixes)
        if (at_starts_with(line, p))
            return true;
    return false;
}

// A line of one of prefixes that is not a code by its form: for the
// registration codes their form decides, for any other prefix the prefix.
bool answers_one_of(std::string_view line, const std::vector<std::string> &prefixes) {
    return starts_with_any(line, prefixes) && at_registration_form(line) != RegistrationForm::code;
}

bool share_a_prefix(const std::vector<std::string> &a, const std::vector<std::string> &b) {
    for (const auto &p : a)
        for (const auto &q : b)
            if (p == q)
                return true;
    return false;
}

void add_prefixes(std::vector<std::string> &to, const std::vector<std::string> &from) {
    for (const auto &p : from)
        if (!starts_with_any(p, to))
            to.push_back(p);
}

long long millis(AtPairing::Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

} // namespace

AtPairing::Use AtPairing::take_line(std::string_view line, Clock::time_point now) {
    if (out_of_step_)
        return take_out_of_step(line, now);
    if (active_ && !echo_seen_ && line == cmd_) {
        echo_seen_ = true;
        return Use::echo;
    }
    // The echo of the command before, or of a marker, can come late: after a
    // stray final result code ended that command or was counted for the
    // marker.  No modem answers with a command line.
    if (line == kMarker || line == previous_cmd_)
        return Use::echo;
    if (const FinalKind kind = at_final_kind(line); kind != FinalKind::none)
        return take_final(line, kind);
    if (active_ && starts_with_any(line, prefixes_))
        return take_answer_line(line);
    if (late_ && answers_one_of(line, late_->prefixes))
        return Use::dropped;
    if (starts_late_answer(line, now))
        return Use::dropped;
    if (at_registration_form(line) == RegistrationForm::read_answer) {
        __android_log_print(kLogWarn, kLogTag,
                            "answer line that no command sent asks for dropped: %.*s",
                            static_cast<int>(line.size()), line.data());
        return Use::dropped;
    }
    if (!active_ || codes_.is_code(line))
        return Use::code;
    return take_answer_line(line);
}

AtPairing::Use AtPairing::take_final(std::string_view line, FinalKind kind) {
    if (late_) {
        late_.reset();
        return Use::dropped;
    }
    if (!active_) {
        __android_log_print(kLogWarn, kLogTag,
                            "final result code \"%.*s\" with no command sent dropped",
                            static_cast<int>(line.size()), line.data());
        return Use::dropped;
    }
    outcome_.ok = kind == FinalKind::ok;
    outcome_.final_line = line;
    active_ = false;
    done_ = true;
    // The modem answers in order: a late answer to the command before would
    // have come ahead of this final result code.
    doubt_.reset();
    if (std::vector<std::string> reads = at_read_prefixes(cmd_);
        !reads.empty() && !own_answer_seen_)
        doubt_ = Unsettled{cmd_, std::move(reads), sent_};
    return Use::ended;
}

AtPairing::Use AtPairing::take_answer_line(std::string_view line) {
    if (answer_bytes_ + line.size() > kMaxAnswerBytes) {
        if (!answer_full_)
            __android_log_print(kLogWarn, kLogTag,
                                "%s: answer longer than %zu bytes, later lines dropped",
                                cmd_.c_str(), kMaxAnswerBytes);
        answer_full_ = true;
        return Use::dropped;
    }
    if (answers_one_of(line, prefixes_))
        own_answer_seen_ = true;
    answer_bytes_ += line.size();
    outcome_.lines.emplace_back(line);
    return Use::answer;
}

bool AtPairing::starts_late_answer(std::string_view line, Clock::time_point now) {
    expire_doubt(now);
    if (!doubt_ || !answers_one_of(line, doubt_->prefixes))
        return false;
    __android_log_print(kLogWarn, kLogTag,
                        "%s: late answer dropped, a stray final result code had ended the "
                        "command: %.*s",
                        doubt_->cmd.c_str(), static_cast<int>(line.size()), line.data());
    late_ = std::move(doubt_);
    doubt_.reset();
    return true;
}

void AtPairing::expire_doubt(Clock::time_point now) {
    if (doubt_ && now - doubt_->sent >= limit_)
        doubt_.reset();
}

AtPairing::Use AtPairing::take_out_of_step(std::string_view line, Clock::time_point now) {
    if (const FinalKind kind = at_final_kind(line); kind != FinalKind::none) {
        last_final_ = now;
        ++finals_;
        // A modem answers a marker OK: an error is a late answer or a stray.
        if (!owed_.empty() && !(owed_.front().marker && kind == FinalKind::error)) {
            owed_.pop_front();
            if (owed_.empty()) {
                __android_log_print(kLogInfo, kLogTag, "in step again after %s; lines dropped: %zu",
                                    out_of_step_why_.c_str(), dropped_);
                back_in_step();
                return Use::resynchronised;
            }
            ++dropped_;
            return Use::counted;
        }
    } else if (starts_late_answer(line, now)) {
        owe_late_answer(now);
    } else if (!answers_one_of(line, stale_prefixes_) &&
               at_registration_form(line) != RegistrationForm::read_answer &&
               codes_.is_code(line)) {
        return Use::code;
    }
    ++dropped_;
    return Use::dropped;
}

void AtPairing::leave_step(std::string why, Clock::time_point now) {
    if (out_of_step_)
        return;
    out_of_step_ = true;
    out_of_step_why_ = std::move(why);
    dropped_ = 0;
    if (late_)
        owe_late_answer(now);
}

void AtPairing::owe_late_answer(Clock::time_point now) {
    // The modem answers in order: its final result code comes before
    // everything owed so far.
    owed_.push_front({false, now, finals_});
    add_prefixes(stale_prefixes_, late_->prefixes);
    late_.reset();
}

void AtPairing::back_in_step() {
    out_of_step_ = false;
    out_of_step_why_.clear();
    stale_prefixes_.clear();
    last_final_.reset();
    dropped_ = 0;
    // The modem has answered everything written before the marker.
    doubt_.reset();
    late_.reset();
}

void AtPairing::settle_before(std::string_view cmd, Clock::time_point now) {
    if (out_of_step_)
        return;
    expire_doubt(now);
    const std::vector<std::string> prefixes = at_response_prefixes(cmd);
    const Unsettled *clash = nullptr;
    for (const std::optional<Unsettled> *u : {&late_, &doubt_})
        if (*u && share_a_prefix((*u)->prefixes, prefixes))
            clash = &**u;
    if (clash == nullptr)
        return;
    __android_log_print(kLogInfo, kLogTag,
                        "%.*s: \"%.*s\" first, since %s ended without its answer, which may "
                        "still come",
                        static_cast<int>(cmd.size()), cmd.data(), static_cast<int>(kMarker.size()),
                        kMarker.data(), clash->cmd.c_str());
    leave_step(clash->cmd + " ended without its answer", now);
}

void AtPairing::begin(std::string_view cmd, Clock::time_point now) {
    previous_cmd_ = std::move(cmd_);
    cmd_ = cmd;
    prefixes_ = at_response_prefixes(cmd);
    outcome_ = AtOutcome{};
    answer_bytes_ = 0;
    answer_full_ = false;
    own_answer_seen_ = false;
    echo_seen_ = false;
    done_ = false;
    active_ = true;
    sent_ = now;
}

// Nothing reached the modem, so nothing is owed and the channel stays in step.
void AtPairing::abandon() {
    active_ = false;
}

void AtPairing::give_up() {
    if (!active_)
        return;
    active_ = false;
    leave_step("a timeout", sent_);
    owed_.push_back({false, sent_, finals_});
    add_prefixes(stale_prefixes_, prefixes_);
}

AtOutcome AtPairing::take_outcome() {
    done_ = false;
    return std::move(outcome_);
}

bool AtPairing::marker_wanted(Clock::time_point now) {
    if (!out_of_step_)
        return false;
    const std::optional<Clock::time_point> newest = newest_marker();
    // No marker is owed just after a command is given up or after forget, so one goes out without
    // waiting.
    if (!newest)
        return true;
    // The first test also guarantees that last_final_ holds a time: finals_ can only have grown by
    // a final result code that set it.
    if (answered_up_to_markers() && now - *last_final_ >= limit_ / 2) {
        forget("the modem answered, then left only markers unanswered");
        return true;
    }
    if (now - *newest < limit_)
        return false;
    if (owed_.size() >= kMaxOwed) {
        forget("too many markers unanswered");
    } else {
        __android_log_print(kLogWarn, kLogTag, "\"%.*s\" unanswered for %lld ms, sent again",
                            static_cast<int>(kMarker.size()), kMarker.data(),
                            millis(now - *newest));
    }
    return true;
}

bool AtPairing::answered_up_to_markers() const {
    // Example: a command and two markers go out with finals_ at 0. The late result of the command
    // removes it and makes finals_ 1, so a marker is in front and 1 > 0 holds.
    return !owed_.empty() && owed_.front().marker && finals_ > owed_.front().finals_before;
}

// out_of_step_ stays set, so the caller must follow with a new marker, whose result then ends the
// discard by itself.
void AtPairing::forget(const char *why) {
    __android_log_print(kLogWarn, kLogTag, "%s; lines owed a final result taken as lost: %zu", why,
                        owed_.size());
    owed_.clear();
}

std::optional<AtPairing::Clock::time_point> AtPairing::newest_marker() const {
    for (auto it = owed_.rbegin(); it != owed_.rend(); ++it)
        if (it->marker)
            return it->sent;
    return std::nullopt;
}

void AtPairing::marker_written(Clock::time_point now) {
    owed_.push_back({true, now, finals_});
}

// An entry for a marker that never left would wait for a result nobody sends, and keep the channel
// out of step.
void AtPairing::marker_unsent() {
    // The marker just written is the newest line owed.
    if (!owed_.empty() && owed_.back().marker)
        owed_.pop_back();
}

AtPairing::Clock::time_point AtPairing::marker_due() const {
    if (!out_of_step_)
        return Clock::time_point::max();
    const std::optional<Clock::time_point> newest = newest_marker();
    if (!newest)
        return Clock::time_point::min();
    // The earlier of the two deadlines in marker_wanted. With a limit of 10 s, a marker sent at 0
    // s and the last final result code at 2 s, it is due at 7 s, not 10 s.
    Clock::time_point due = *newest + limit_;
    if (answered_up_to_markers())
        due = std::min(due, *last_final_ + limit_ / 2);
    return due;
}

void AtPairing::reset() {
    active_ = false;
    done_ = false;
    cmd_.clear();
    previous_cmd_.clear();
    owed_.clear();
    back_in_step();
}

} // namespace mdmngr
