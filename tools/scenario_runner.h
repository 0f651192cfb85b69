// Carries out a scenario against the entity: starts the peers, starts the
// entity (before the first step that is not `set`, or at `start`), runs the
// steps in order and stops at the first that fails, then stops the entity
// and the peers and checks that no event leaked.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/entity_library.h"
#include "tools/expectations.h"
#include "tools/host_peers.h"
#include "tools/printer.h"
#include "tools/scenario.h"
#include "tools/timeline.h"

namespace nwhost {

class ScenarioRunner;

// What a run that plays something beside its steps (a replay) adds.
class RunHooks {
  public:
    // The entity has started.
    virtual void entity_started(ScenarioRunner &) {}
    // Every step held: "" or why the run fails.
    virtual std::string steps_done(ScenarioRunner &) { return ""; }
    // Before the entity stops, whatever happened.
    virtual void stopping() {}

  protected:
    ~RunHooks() = default;
};

struct RunSettings {
    PeerSettings peers;
    int timeout_ms = 10000; // how long a wait or expect step waits
    // More listeners of the timeline (a chart, a replay's summary).
    std::vector<TimelineListener *> listeners;
    // Over --modem: put nwmngr-simmodem on the far side back to its
    // power-on state first (the demo relies on it); otherwise the run says
    // when the far side kept state from earlier runs.
    bool reset_far_side = false;
    RunHooks *hooks = nullptr;
    // Faults of the input found before the run that did not stop it (a
    // replayed log's unreadable lines): failures of the run, said last.
    std::vector<std::string> input_errors;
    // A name for the modem in messages of steps that need the simulated one.
    std::string modem_kind;
};

class ScenarioRunner {
  public:
    ScenarioRunner(const EntityLibrary &library, Printer &printer, const RunSettings &settings)
        : library_(library), printer_(printer), settings_(settings) {}

    // 0 when every step held and nothing leaked; 1 when a step failed or
    // an event leaked; 2 when the run could not be set up.
    int run(const Scenario &scenario);

    // For the hooks: the run's timeline and printer, and whether nothing more can come
    // (every task idle, no peer with anything of its own to send).
    Timeline &timeline() { return timeline_; }
    Printer &printer() { return printer_; }
    int timeout_ms() const { return settings_.timeout_ms; }
    bool quiet();

  private:
    // "" when the step held; otherwise why not.
    std::string run_step(size_t index, const Step &step);
    std::string start_entity();
    std::string stop_entity();
    std::string wait_for(size_t index, const Step &step);
    std::string modem_step(const Step &step);
    std::string peer_step(const Step &step);
    std::string expect_hangup();
    // Said once: the --modem line has hung up, and the scenario does not
    // expect it (nor does --reopen wait for it, unless at_end).
    bool line_dropped(bool at_end);
    void look_at_far_side();

    const EntityLibrary &library_;
    Printer &printer_;
    RunSettings settings_;
    Timeline timeline_;
    HostPeers peers_;
    std::unique_ptr<Expectations> expectations_;
    nwmngr_entity_t entity_{};
    bool entity_running_ = false;
    bool hangup_expected_ = false; // the scenario has an expect-hangup step
    bool hangup_told_ = false;
    size_t quiet_count_ = SIZE_MAX; // events and log lines at the last look
};

} // namespace nwhost
