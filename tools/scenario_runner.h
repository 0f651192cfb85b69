/*
 * Carries out a scenario against the entity: starts the peers, starts the
 * entity (before the first step that is not `set`, or at `start`), runs the
 * steps in order and stops at the first that fails, then stops the entity
 * and the peers and checks that no event leaked.
 */
#pragma once

#include "tools/entity_library.h"
#include "tools/host_peers.h"
#include "tools/scenario.h"
#include "tools/timeline.h"

namespace nwhost {

struct RunSettings {
    PeerSettings peers;
    int timeout_ms = 10000; /* how long a wait or expect step waits */
};

class ScenarioRunner {
  public:
    ScenarioRunner(const EntityLibrary &library, Printer &printer, const RunSettings &settings)
        : library_(library), printer_(printer), settings_(settings), timeline_(printer) {}

    /* 0 when every step held and nothing leaked; 1 when a step failed or
     * an event leaked; 2 when the run could not be set up. */
    int run(const Scenario &scenario);

  private:
    /* "" when the step held; otherwise why not. */
    std::string run_step(const Step &step);
    std::string start_entity();
    std::string stop_entity();
    std::string expect_event(const Step &step, bool wait_for_match);
    std::string expect_none(const Step &step);
    std::string modem_step(const Step &step);
    std::string peer_step(const Step &step);

    const EntityLibrary &library_;
    Printer &printer_;
    RunSettings settings_;
    Timeline timeline_;
    HostPeers peers_;
    nwmngr_entity_t entity_{};
    bool entity_running_ = false;
    size_t next_event_ = 0; /* the timeline index expect steps search from */
    size_t next_log_ = 0;
};

/* The failure text for a field test, or "" when the event passes it. */
std::string check_match(const TimelineEvent &ev, const FieldMatch &match);

} // namespace nwhost
