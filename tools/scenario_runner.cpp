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

std::string show_value(const Value &v) {
    return v.numeric ? std::to_string(v.number) : "\"" + escape_text(v.text) + "\"";
}

std::string describe(uint32_t event, int32_t task) {
    std::string name = decode_event(event, false, {}).name;
    return name + " (" + std::to_string(event) + ") to " + task_name(task) + " (" +
           std::to_string(task) + ")";
}

bool header_matches(const TimelineEvent &ev, const Step &step) {
    return ev.to == step.task && ev.id == step.event;
}

bool all_match(const TimelineEvent &ev, const Step &step) {
    for (const FieldMatch &m : step.matches)
        if (!check_match(ev, m).empty())
            return false;
    return true;
}

} // namespace

std::string check_match(const TimelineEvent &ev, const FieldMatch &m) {
    Field actual;
    if (m.name == "from" || m.name == "reply" || m.name == "len") {
        actual.numeric = true;
        actual.number = m.name == "from"    ? ev.from
                        : m.name == "reply" ? (ev.reply ? 1 : 0)
                                            : static_cast<int64_t>(ev.data.size());
    } else if (const Field *f = find_field(ev.decoded, m.name)) {
        actual = *f;
    } else {
        return "carries no field " + m.name +
               (ev.decoded.note.empty() ? std::string() : " (" + ev.decoded.note + ")");
    }
    std::string shown =
        actual.numeric ? std::to_string(actual.number) : "\"" + escape_text(actual.text) + "\"";
    if (m.contains) {
        std::string hay = actual.numeric ? std::to_string(actual.number) : actual.text;
        if (hay.find(m.value.text) == std::string::npos)
            return m.name + " is " + shown + ", which does not hold \"" +
                   escape_text(m.value.text) + "\"";
        return "";
    }
    if (actual.numeric) {
        if (!m.value.numeric)
            return m.name + " is the number " + shown + ", expected " + show_value(m.value);
        if (actual.number != m.value.number)
            return m.name + " is " + shown + ", expected " + show_value(m.value);
        return "";
    }
    if (actual.text != m.value.text)
        return m.name + " is " + shown + ", expected \"" + escape_text(m.value.text) + "\"";
    return "";
}

int ScenarioRunner::run(const Scenario &scenario) {
    timeline_.attach();
    std::string error;
    if (peers_.start(settings_.peers, &error) != 0) {
        timeline_.detach();
        printer_.note("error", error);
        return 2;
    }
    int result = 0;
    size_t done = 0;
    for (const Step &step : scenario.steps) {
        printer_.step(step.where(), step.source);
        std::string why = run_step(step);
        if (!why.empty()) {
            printer_.note("fail", step.where() + ": " + why);
            result = 1;
            break;
        }
        ++done;
    }
    if (result == 0 && !entity_running_) {
        std::string why = start_entity();
        if (!why.empty()) {
            printer_.note("fail", scenario.name + ": " + why);
            result = 1;
        }
    }
    std::string why = stop_entity();
    peers_.stop();
    tafe_host_wait_idle(settings_.timeout_ms);
    timeline_.detach();
    if (!why.empty()) {
        printer_.note("fail", scenario.name + ": " + why);
        result = 1;
    }
    long live = tafe_host_live_events();
    long bad = tafe_host_bad_frees();
    if (live != 0 || bad != 0) {
        printer_.note("fail", scenario.name + ": after the run " + std::to_string(live) +
                                  " event(s) still live, " + std::to_string(bad) + " bad free(s)");
        result = 1;
    }
    if (result == 0)
        printer_.note("ok",
                      scenario.name + ": " + std::to_string(done) + " steps held, no event leaked");
    return result;
}

std::string ScenarioRunner::start_entity() {
    if (entity_running_)
        return "";
    if (library_.api().entity_init(&entity_, nullptr) == nullptr)
        return "nwmngr_entity_init failed";
    entity_running_ = true;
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
    if (entity_.id != 0)
        why = "nwmngr_entity_exit left the descriptor's id at " + std::to_string(entity_.id);
    return why;
}

std::string ScenarioRunner::run_step(const Step &step) {
    if (step.kind != StepKind::set_property && !entity_running_) {
        std::string why = start_entity();
        if (!why.empty())
            return why;
    }
    const auto timeout = std::chrono::milliseconds(settings_.timeout_ms);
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
            return "the tasks did not become idle within " + std::to_string(settings_.timeout_ms) +
                   " ms";
        return "";
    case StepKind::wait_event:
        return expect_event(step, true);
    case StepKind::expect_event:
        return expect_event(step, false);
    case StepKind::expect_none:
        return expect_none(step);
    case StepKind::expect_seen: {
        auto found = timeline_.wait_event(
            0,
            [&](const TimelineEvent &ev) {
                return header_matches(ev, step) && all_match(ev, step);
            },
            timeout);
        if (!found)
            return "no " + describe(step.event, step.task) +
                   (step.matches.empty() ? "" : " with the given fields") + " came within " +
                   std::to_string(settings_.timeout_ms) + " ms";
        return "";
    }
    case StepKind::expect_log: {
        auto found = timeline_.wait_log(
            next_log_,
            [&](const TimelineLog &l) { return l.msg.find(step.text) != std::string::npos; },
            timeout);
        if (!found)
            return "no log line holding \"" + escape_text(step.text) + "\" came within " +
                   std::to_string(settings_.timeout_ms) + " ms";
        next_log_ = found->index + 1;
        return "";
    }
    case StepKind::sleep:
        std::this_thread::sleep_for(std::chrono::milliseconds(step.ms));
        return "";
    }
    return "unknown step";
}

std::string ScenarioRunner::expect_event(const Step &step, bool wait_for_match) {
    const auto timeout = std::chrono::milliseconds(settings_.timeout_ms);
    auto found = timeline_.wait_event(
        next_event_,
        [&](const TimelineEvent &ev) {
            return header_matches(ev, step) && (!wait_for_match || all_match(ev, step));
        },
        timeout);
    if (!found)
        return std::string(wait_for_match ? "waited for " : "expected ") +
               describe(step.event, step.task) +
               (wait_for_match && !step.matches.empty() ? " with the given fields" : "") +
               "; none came within " + std::to_string(settings_.timeout_ms) + " ms";
    next_event_ = found->index + 1;
    for (const FieldMatch &m : step.matches) {
        std::string why = check_match(*found, m);
        if (!why.empty())
            return "event #" + std::to_string(found->index) + " " + found->decoded.name + " from " +
                   task_name(found->from) + " to " + task_name(found->to) + ": " + why;
    }
    return "";
}

std::string ScenarioRunner::expect_none(const Step &step) {
    // Whatever the steps before caused has been sent once all is idle.
    if (tafe_host_wait_idle(settings_.timeout_ms) != 0)
        return "the tasks did not become idle within " + std::to_string(settings_.timeout_ms) +
               " ms";
    size_t count = timeline_.event_count();
    for (size_t i = next_event_; i < count; ++i) {
        TimelineEvent ev = timeline_.event_at(i);
        if (header_matches(ev, step) && all_match(ev, step))
            return "event #" + std::to_string(i) + " " + ev.decoded.name + " from " +
                   task_name(ev.from) + " to " + task_name(ev.to) + " came, expected none";
    }
    return "";
}

std::string ScenarioRunner::modem_step(const Step &step) {
    std::string reply;
    if (mdmngr::SimModem *sim = peers_.sim()) {
        if (step.text == "echo on" || step.text == "echo off" ||
            step.text.rfind("urc-in-next ", 0) == 0)
            return "'" + step.text + "' is for nwmngr-simmodem on the far side of --modem";
        if (mdmngr::sim_control(*sim, step.text, &reply) != 0)
            return "modem: " + reply;
    } else if (mdmngr::TtyModem *tty = peers_.tty()) {
        // The far side's simulated modem takes control lines in-band.  Its
        // echo is switched the V.250 way, so the modem manager, which skips
        // echoes once it has seen one, learns of it too (ATE0 ends that).
        std::string command = step.text == "echo off"  ? "ATE0"
                              : step.text == "echo on" ? "ATE1"
                                                       : "AT#SIM=" + step.text;
        mdmngr::AtOutcome out = tty->execute(command);
        if (!out.ok && out.timed_out)
            return "the modem on the tty answered nothing in time to " + command;
        if (!out.ok && out.final_line.empty())
            return command + ": the modem on the tty cannot be reached (the device has gone away)";
        if (!out.ok)
            return "the modem on the tty answered \"" + out.final_line + "\" to " + command;
        for (const auto &line : out.lines)
            reply += line + "\n";
    }
    if (!reply.empty())
        printer_.note("info", "modem: " + escape_text(reply));
    return "";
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
            const std::string &hex = a.value.text;
            if (hex.size() % 2 != 0)
                return "ie takes an even number of hexadecimal digits";
            for (size_t i = 0; i < hex.size(); i += 2) {
                size_t used = 0;
                unsigned long v = 0;
                try {
                    v = std::stoul(hex.substr(i, 2), &used, 16);
                } catch (...) {
                    used = 0;
                }
                if (used != 2)
                    return "ie takes hexadecimal digits only";
                bss.ies.push_back(static_cast<uint8_t>(v));
            }
        }
    }
    wpa->add_bss(std::move(bss));
    return "";
}

} // namespace nwhost
