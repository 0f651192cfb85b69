#include "tools/scenario_runner.h"

#include <chrono>
#include <thread>

#include "base/nwmngr_ids.h"
#include "platform/cutils/property_host.h"
#include "platform/mdmngr/sim_control.h"
#include "platform/tafe/tafe_host.h"
#include "tools/peer_events.h"

namespace nwhost {

namespace {

std::string within(int timeout_ms) {
    return "within " + std::to_string(timeout_ms) + " ms";
}

// These lines are handled by nwmngr-simmodem itself, outside sim_control, so modem_step has to
// turn them away when the simulated modem is in this process. rfind with position 0 tests the
// start of the text only; the trailing space in the prefix means a bare "urc-in-next" does not
// match.
bool is_tty_program_control(const std::string &text) {
    return text == "echo on" || text == "echo off" || text.rfind("urc-in-next ", 0) == 0;
}

} // namespace

int ScenarioRunner::run(const Scenario &scenario) {
    expectations_ = std::make_unique<Expectations>(scenario.steps);
    timeline_.add_listener(&printer_);
    timeline_.add_listener(expectations_.get());
    for (TimelineListener *l : settings_.listeners)
        timeline_.add_listener(l);
    timeline_.attach();
    for (const Step &step : scenario.steps)
        hangup_expected_ = hangup_expected_ || step.kind == StepKind::expect_hangup;
    std::string error;
    if (peers_.start(settings_.peers, &error) != 0) {
        timeline_.detach();
        printer_.failure("error", error);
        return 2;
    }
    if (!settings_.peers.supplicant_dir.empty())
        printer_.note("info", "supplicant: " + peers_.supplicant_socket());
    if (peers_.tty() != nullptr)
        look_at_far_side();
    int result = 0;
    size_t done = 0;
    for (size_t i = 0; i < scenario.steps.size(); ++i) {
        const Step &step = scenario.steps[i];
        timeline_.step(step.where(), step.source);
        std::string why = run_step(i, step);
        if (!why.empty()) {
            printer_.failure("fail", step.where() + ": " + why);
            result = 1;
            break;
        }
        if (line_dropped(false)) {
            result = 1;
            break;
        }
        ++done;
    }
    if (line_dropped(true))
        result = 1;
    if (result == 0 && !entity_running_) {
        std::string why = start_entity();
        if (!why.empty()) {
            printer_.failure("fail", scenario.name + ": " + why);
            result = 1;
        }
    }
    if (result == 0 && settings_.hooks != nullptr) {
        std::string why = settings_.hooks->steps_done(*this);
        if (!why.empty()) {
            printer_.failure("fail", scenario.name + ": " + why);
            result = 1;
        }
    }
    if (settings_.hooks != nullptr)
        settings_.hooks->stopping();
    std::string why = stop_entity();
    peers_.stop();
    tafe_host_wait_idle(settings_.timeout_ms);
    timeline_.detach();
    if (!why.empty()) {
        printer_.failure("fail", scenario.name + ": " + why);
        result = 1;
    }
    long live = tafe_host_live_events();
    long bad = tafe_host_bad_frees();
    if (live != 0 || bad != 0) {
        printer_.failure("fail", scenario.name + ": after the run " + std::to_string(live) +
                                     " event(s) still live, " + std::to_string(bad) +
                                     " bad free(s)");
        result = 1;
    }
    for (const std::string &e : settings_.input_errors) {
        printer_.failure("error", e);
        result = result == 0 ? 1 : result;
    }
    if (result == 0)
        printer_.note("ok",
                      scenario.name + ": " + std::to_string(done) + " steps held, no event leaked");
    return result;
}

// True only when nothing was recorded since the previous call, so one look is not enough. With
// totals of 5, 5, 6, 6 on four calls, the second and fourth can be true. The first call of a
// runner finds SIZE_MAX and says false. The total is stored before the other tests, so a busy task
// does not spoil the next comparison.
bool ScenarioRunner::quiet() {
    size_t count = timeline_.event_count() + timeline_.log_count();
    bool same = count == quiet_count_;
    quiet_count_ = count;
    return same && tafe_host_wait_idle(0) == 0 && peers_.quiet();
}

// nwmngr-simmodem outlives a run and keeps its state, as a real modem does;
// what it was told before this run is said here, or undone for the demo.
void ScenarioRunner::look_at_far_side() {
    mdmngr::TtyModem *tty = peers_.tty();
    if (settings_.reset_far_side) {
        mdmngr::AtOutcome out = tty->execute("AT#SIM=reset");
        if (out.ok)
            printer_.note("info", "modem: nwmngr-simmodem on the far side was put back to its "
                                  "power-on state for the demo");
        else
            printer_.note("info", "modem: the far side does not take AT#SIM=reset; the demo "
                                  "expects a modem in nwmngr-simmodem's power-on state");
        return;
    }
    // Only a single line other than "0" leads to the note. A modem that refuses the command, as
    // one without AT#SIM would, passes without a word, since the run does not depend on the
    // answer.
    mdmngr::AtOutcome out = tty->execute("AT#SIM=changes");
    if (out.ok && out.lines.size() == 1 && out.lines[0] != "0")
        printer_.note("info", "modem: the far side has taken " + out.lines[0] +
                                  " command(s) and control line(s) before this run and keeps the "
                                  "state they left (registration, report modes, knobs); 'modem "
                                  "reset' at the top of a file starts from its power-on state");
}

// Safe to call again: a running entity is left alone. The flag is set before the hook is called,
// so a hook that looks at the run finds the entity started.
std::string ScenarioRunner::start_entity() {
    if (entity_running_)
        return "";
    if (library_.api().entity_init(&entity_, nullptr) == nullptr)
        return "nwmngr_entity_init failed";
    entity_running_ = true;
    if (settings_.hooks != nullptr)
        settings_.hooks->entity_started(*this);
    return "";
}

std::string ScenarioRunner::stop_entity() {
    if (!entity_running_)
        return "";
    // Answers still on their way would otherwise be freed unseen at exit.
    std::string why;
    if (tafe_host_wait_idle(settings_.timeout_ms) != 0)
        why = "the tasks were still busy when the entity was stopped";
    library_.api().entity_exit(&entity_);
    entity_running_ = false;
    // A leftover id replaces the busy message, so one reason at most is returned. The exit has
    // been carried out in both cases.
    if (entity_.id != 0)
        why = "nwmngr_entity_exit left the descriptor's id at " + std::to_string(entity_.id);
    return why;
}

std::string ScenarioRunner::run_step(size_t index, const Step &step) {
    if (step.kind != StepKind::set_property && !entity_running_) {
        std::string why = start_entity();
        if (!why.empty())
            return why;
    }
    switch (step.kind) {
    case StepKind::set_property:
        if (property_set(step.key.c_str(), step.text.c_str()) != 0)
            return "the property store refused " + step.key;
        return "";
    case StepKind::start:
        return "";
    case StepKind::modem:
        return modem_step(step);
    case StepKind::urc: {
        int sent = mdmngr::mdmngr_host_inject_urc(step.text);
        if (sent < 0)
            return "the modem manager is not running";
        if (sent == 0)
            printer_.note("info", "no code subscription takes \"" + escape_text(step.text) + "\"");
        return "";
    }
    case StepKind::send: {
        OutgoingEvent ev;
        std::string error;
        if (build_outgoing_event(step.event, step.args, &ev, &error) != 0)
            return error;
        int rc = peers_.send(ev);
        if (rc < 0)
            return "the framework refused the send (" + std::to_string(rc) + ")";
        return "";
    }
    case StepKind::epdga:
    case StepKind::supplicant:
        return peer_step(step);
    case StepKind::wait_idle:
        if (tafe_host_wait_idle(settings_.timeout_ms) != 0)
            return "the tasks did not become idle " + within(settings_.timeout_ms);
        return "";
    case StepKind::wait_event:
    case StepKind::expect_event:
    case StepKind::expect_seen:
    case StepKind::expect_log:
        return wait_for(index, step);
    case StepKind::expect_none: {
        // Whatever the steps before caused has been sent once all is idle.
        if (tafe_host_wait_idle(settings_.timeout_ms) != 0)
            return "the tasks did not become idle " + within(settings_.timeout_ms);
        return expectations_->forbidden_before(index, timeline_.event_count());
    }
    case StepKind::sleep: {
        // Written out as it goes, as a wait is.
        using Clock = std::chrono::steady_clock;
        const auto until = Clock::now() + std::chrono::milliseconds(step.ms);
        for (auto now = Clock::now(); now < until; now = Clock::now()) {
            std::this_thread::sleep_for(std::min<Clock::duration>(until - now, kFlushWhileWaiting));
            printer_.flush();
        }
        return "";
    }
    case StepKind::expect_hangup:
        return expect_hangup();
    }
    return "unknown step";
}

std::string ScenarioRunner::wait_for(size_t index, const Step &step) {
    const auto started = std::chrono::steady_clock::now();
    std::string why;
    // Each look writes out what came meanwhile, so a long wait shows it.
    Expectations::Wait w = expectations_->wait(
        index, std::chrono::milliseconds(settings_.timeout_ms),
        [this] {
            printer_.flush();
            return quiet();
        },
        &why);
    if (w == Expectations::Wait::settled)
        return why;
    // Ended early, the step fails as it would have at its time limit.
    std::string when;
    if (w == Expectations::Wait::timed_out) {
        when = within(settings_.timeout_ms);
    } else {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - started)
                      .count();
        when = "(every task idle and nothing pending after " + std::to_string(ms) + " ms, of the " +
               std::to_string(settings_.timeout_ms) + " allowed)";
    }
    const bool fields = !step.matches.empty();
    switch (step.kind) {
    case StepKind::wait_event:
        return "waited for " + describe_event_test(step.event, step.task) +
               (fields ? " with the given fields" : "") + "; none came " + when;
    case StepKind::expect_event:
        return "expected " + describe_event_test(step.event, step.task) + "; none came " + when;
    case StepKind::expect_seen:
        return "no " + describe_event_test(step.event, step.task) +
               (fields ? " with the given fields" : "") + " came " + when;
    default:
        return "no log line holding \"" + escape_text(step.text) + "\" came " + when;
    }
}

std::string ScenarioRunner::modem_step(const Step &step) {
    std::string reply;
    if (mdmngr::SimModem *sim = peers_.sim()) {
        if (is_tty_program_control(step.text))
            return "'" + step.text + "' is for nwmngr-simmodem on the far side of --modem";
        if (mdmngr::sim_control(*sim, step.text, &reply) != 0)
            return "modem: " + reply;
    } else if (mdmngr::TtyModem *tty = peers_.tty()) {
        // The far side's simulated modem takes control lines in-band.  Its
        // echo is switched the V.250 way, as any modem's is; the modem
        // manager takes an echo only as the line equal to the command, so
        // answers stay paired whether the echo comes or not.
        std::string command = step.text == "echo off"  ? "ATE0"
                              : step.text == "echo on" ? "ATE1"
                                                       : "AT#SIM=" + step.text;
        // A control line such as "5gs off" goes out as "AT#SIM=5gs off". Failures are told apart
        // from the least answer to the most: a time-out, then no final line at all, then a final
        // line that is not a success, which is quoted.
        mdmngr::AtOutcome out = tty->execute(command);
        if (!out.ok && out.timed_out)
            return "the modem on the tty answered nothing in time to " + command;
        if (!out.ok && out.final_line.empty())
            return command + ": the modem on the tty cannot be reached (the device has gone away)";
        if (!out.ok)
            return "the modem on the tty answered \"" + out.final_line + "\" to " + command;
        for (const auto &line : out.lines)
            reply += line + "\n";
    } else {
        return "'modem' steps drive the simulated modem; here the modem is " + settings_.modem_kind;
    }
    if (!reply.empty())
        printer_.note("info", "modem: " + escape_text(reply));
    return "";
}

std::string ScenarioRunner::expect_hangup() {
    mdmngr::TtyModem *tty = peers_.tty();
    if (tty == nullptr)
        return "'expect-hangup' waits for the --modem line to drop; here the modem is " +
               (settings_.modem_kind.empty() ? std::string("the simulated one")
                                             : settings_.modem_kind);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(settings_.timeout_ms);
    while (tty->hang_ups() == 0) {
        if (std::chrono::steady_clock::now() >= deadline)
            return "the modem line did not drop " + within(settings_.timeout_ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
}

bool ScenarioRunner::line_dropped(bool at_end) {
    mdmngr::TtyModem *tty = peers_.tty();
    std::string why;
    if (tty == nullptr || hangup_expected_ || hangup_told_ || !tty->hung_up(&why) ||
        (settings_.peers.modem_reopen && !at_end))
        return false;
    hangup_told_ = true;
    printer_.failure("fail", "modem: " + settings_.peers.modem_device + " hung up (" + why +
                                 (settings_.peers.modem_reopen ? ") and did not come back"
                                                               : "); the run ends here") +
                                 " (a scenario that expects it says expect-hangup)");
    return true;
}

std::string ScenarioRunner::peer_step(const Step &step) {
    if (step.kind == StepKind::epdga) {
        epdga_test_peer *epdga = peers_.epdga();
        for (const Assignment &a : step.args) {
            if (a.name == "mac")
                epdga->set_mac_text(a.value.text);
            else if (a.name == "answers")
                epdga->set_answers(static_cast<int>(a.value.number));
        }
        return "";
    }
    wpa_test_peer *wpa = peers_.supplicant();
    if (wpa == nullptr)
        return "'supplicant' steps set up the built-in peer; this run talks to the supplicant at " +
               peers_.supplicant_socket();
    // Without a key the step sets how the peer replies, and its first argument is the mode; a word
    // other than "empty" or "none" gives the normal reply. With a key the step adds a BSS under
    // that bssid.
    if (step.key.empty()) {
        const std::string &mode = step.args.at(0).value.text;
        wpa->set_reply(mode == "empty"  ? wpa_peer_reply::empty
                       : mode == "none" ? wpa_peer_reply::none
                                        : wpa_peer_reply::normal);
        return "";
    }
    wpa_test_bss bss;
    bss.bssid = step.key;
    for (const Assignment &a : step.args) {
        if (a.name == "freq") {
            bss.freq = static_cast<int32_t>(a.value.number);
        } else if (a.name == "ie") {
            // The parser has checked the digits.
            std::vector<uint8_t> bytes;
            parse_hex(a.value.text, &bytes);
            // Appended, so repeated `ie` arguments add up in the order written: one of 2 bytes and
            // one of 3 leave 5 bytes. A repeated `freq` keeps the last value instead.
            bss.ies.insert(bss.ies.end(), bytes.begin(), bytes.end());
        }
    }
    wpa->add_bss(std::move(bss));
    return "";
}

} // namespace nwhost
