/*
 * nwmngr-host replay: the modem's side of a recorded AT exchange played to
 * the entity.  The log's unsolicited codes reach the code subscribers in
 * their recorded order (at the recorded pace times --speed, or as fast as
 * the entity takes them); a command the entity sends is answered with the
 * recorded answer to the same command nearest the point the replay has
 * reached, or with ERROR and a warning when the log has none.  At the end a
 * summary lists the 803 notifications the listener got, with the status
 * after each, what of the log the entity left alone, and the commands it
 * sent.  The run is a scenario run otherwise: a scenario file may go with
 * the log to send requests and check what comes.
 */
#pragma once

#include <stdio.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/mdmngr/mdmngr_host.h"
#include "tools/replay_log.h"
#include "tools/scenario_runner.h"

namespace nwhost {

class Replay final : public mdmngr::ModemBackend, public RunHooks, public TimelineListener {
  public:
    Replay() = default;
    ~Replay() override;
    Replay(const Replay &) = delete;
    Replay &operator=(const Replay &) = delete;

    /* Reads the log; speed 0 plays as fast as possible.  0; -1 with the
     * reason in *error. */
    int load(const std::string &path, double speed, std::string *error);
    /* The same, the log read as reader says (its form, the user's patterns). */
    int load(const std::string &path, const ReplayLogOptions &reader, double speed,
             std::string *error);
    const std::string &name() const { return log_.name(); }
    /* Makes a run play this replay: its modem, its hooks, its listener. */
    void wire(RunSettings &settings);

    mdmngr::AtOutcome execute(std::string_view cmd) override;
    std::chrono::milliseconds command_timeout() const override;
    void set_interrupted(bool on) override;

    void entity_started(ScenarioRunner &runner) override;
    std::string steps_done(ScenarioRunner &runner) override;
    void stopping() override;

    void on_event(const TimelineEvent &ev) override;

  private:
    void feed(Timeline *timeline);
    void print_summary(Printer &printer);

    ReplayLog log_;
    double speed_ = 0;
    std::thread feeder_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::atomic<bool> done_{false};
    std::atomic<size_t> cursor_{0};
    int64_t played_ms_ = 0;
    /* By text id: codes no subscription took, and commands the entity sent. */
    std::vector<uint32_t> ignored_;
    std::vector<uint32_t> asked_;
    std::vector<std::pair<std::string, size_t>> unanswered_;
    size_t commands_ = 0;
    // The listener's notifications arrive on the timeline's thread while the
    // summary may be read on the run's, when the tasks never went idle; a
    // lock of their own, taken last, so the timeline's never waits on ours.
    std::mutex notifications_mu_;
    FILE *notifications_ = nullptr; /* one line each, kept on disk */
    size_t notification_count_ = 0;
};

} // namespace nwhost
