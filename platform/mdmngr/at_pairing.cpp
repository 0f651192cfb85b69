/*
 * Sorts each modem line into answer, echo, unsolicited code or discard, and counts final result
 * codes to find the way back after a timeout. In step, begin opens a command, take_line collects
 * its answer until a final result code, and take_outcome hands it over. give_up moves the command
 * into the owed_ queue, and take_line then takes the out-of-step path. Each final result code
 * there removes the oldest entry, and the one that empties the queue restores step. The caller
 * writes the markers, guided by marker_wanted and marker_due.
 */
#include "platform/mdmngr/at_pairing.h"

#include "platform/mdmngr/at_lines.h"
#include "platform/mdmngr/mdmngr_log.h"

namespace mdmngr {

namespace {

bool starts_with_any(std::string_view line, const std::vector<std::string> &prefixes) {
    for (const auto &p : prefixes)
        if (at_starts_with(line, p))
            return true;
    return false;
}

long long millis(AtPairing::Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

} // namespace

AtPairing::Use AtPairing::take_line(std::string_view line, Clock::time_point now) {
    if (out_of_step_)
        return take_out_of_step(line, now);
    const FinalKind final_kind = at_final_kind(line);
    // With no command running, a final result code has nobody to go to, while other lines pass as
    // codes without asking codes_.
    if (!active_)
        return final_kind == FinalKind::none ? Use::code : Use::dropped;
    // Only the first match is the echo; the same text later in the answer is handled like any
    // other line.
    if (!echo_seen_ && line == cmd_) {
        echo_seen_ = true;
        return Use::echo;
    }
    if (final_kind != FinalKind::none) {
        outcome_.ok = final_kind == FinalKind::ok;
        outcome_.final_line = line;
        active_ = false;
        done_ = true;
        return Use::ended;
    }
    // The command's own prefixes come first: while "AT+CGREG?" runs, a "+CGREG:" line is its
    // answer even if a subscription wants that code.
    if (!starts_with_any(line, prefixes_) && codes_.is_code(line))
        return Use::code;
    if (answer_bytes_ + line.size() > kMaxAnswerBytes) {
        if (!answer_full_)
            __android_log_print(kLogWarn, kLogTag,
                                "%s: answer longer than %zu bytes, later lines dropped",
                                cmd_.c_str(), kMaxAnswerBytes);
        answer_full_ = true;
        return Use::dropped;
    }
    answer_bytes_ += line.size();
    outcome_.lines.emplace_back(line);
    return Use::answer;
}

AtPairing::Use AtPairing::take_out_of_step(std::string_view line, Clock::time_point now) {
    if (at_final_kind(line) != FinalKind::none) {
        last_final_ = now;
        ++finals_;
        // The queue is empty between forget and the next marker_written; a final result code
        // arriving then is dropped without ending the discard. With a command and one marker owed,
        // the first code is counted and the second resynchronises.
        if (!owed_.empty()) {
            owed_.pop_front();
            if (owed_.empty()) {
                __android_log_print(kLogInfo, kLogTag,
                                    "in step again after a timeout; lines dropped: %zu", dropped_);
                out_of_step_ = false;
                stale_prefixes_.clear();
                last_final_.reset();
                dropped_ = 0;
                return Use::resynchronised;
            }
            ++dropped_;
            return Use::counted;
        }
    } else if (!starts_with_any(line, stale_prefixes_) && codes_.is_code(line)) {
        return Use::code;
    }
    ++dropped_;
    return Use::dropped;
}

void AtPairing::begin(std::string_view cmd, Clock::time_point now) {
    cmd_ = cmd;
    prefixes_ = at_response_prefixes(cmd);
    outcome_ = AtOutcome{};
    answer_bytes_ = 0;
    answer_full_ = false;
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
    if (!out_of_step_) {
        out_of_step_ = true;
        dropped_ = 0;
    }
    // Not a marker, so with no other marker owed, marker_wanted asks for one at once.
    owed_.push_back({false, sent_, finals_});
    for (const auto &p : prefixes_)
        if (!starts_with_any(p, stale_prefixes_))
            stale_prefixes_.push_back(p);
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

// finals_ may run on, since it is only compared with values stored in owed_, which is emptied
// here; begin renews the command's own fields.
void AtPairing::reset() {
    active_ = false;
    done_ = false;
    out_of_step_ = false;
    owed_.clear();
    stale_prefixes_.clear();
    last_final_.reset();
    dropped_ = 0;
}

} // namespace mdmngr
