// nwmngr-host replay: the modem's side of a recorded AT exchange played to
// the entity.  The log's unsolicited codes reach the code subscribers in
// their recorded order: by default each once the entity is idle from the
// one before, so the run is the same every time and what a code causes
// follows it; at --speed, at the recorded pace times the factor, a pause
// longer than --max-gap played as that long; at --speed max each as soon
// as the entity takes it.  Each code carries its recorded time into the
// timeline (the log's clock).  A command the entity sends is answered with
// the recorded answer to the same command nearest the point the replay has
// reached, or with ERROR and a warning when the log has none.  At the end a summary lists the 803 notifications the
// listener got, with the status after each, the registration the log shows
// beside them (registration_compare.h), what of the log the entity left
// alone, and the commands it sent.  The run is a scenario run otherwise: a
// scenario file may go with the log to send requests and check what comes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/mdmngr/mdmngr_host.h"
#include "tools/head_tail.h"
#include "tools/registration_compare.h"
#include "tools/replay_log.h"
#include "tools/scenario_runner.h"

namespace nwhost {

class Replay final : public mdmngr::ModemBackend, public RunHooks, public TimelineListener {
  public:
    Replay();
    ~Replay() override;
    Replay(const Replay &) = delete;
    Replay &operator=(const Replay &) = delete;

    // Reads the log as reader says (its form, the user's patterns); speed 0
    // plays each code once the entity is idle, kReplaySpeedMax each as soon
    // as the entity takes it, otherwise at speed times the recorded pace
    // with pauses of at most max_gap_s seconds of the log's time.  0; -1
    // with the reason in *error.
    int load(const std::string &path, const ReplayLogOptions &reader, double speed,
             double max_gap_s, std::string *error);
    const std::string &name() const { return log_.name(); }
    // Makes a run play this replay: its modem, its hooks, its listener.
    void wire(RunSettings &settings);

    mdmngr::AtOutcome execute(std::string_view cmd) override;
    std::chrono::milliseconds command_timeout() const override;
    void set_interrupted(bool on) override;

    void entity_started(ScenarioRunner &runner) override;
    std::string steps_done(ScenarioRunner &runner) override;
    void stopping() override;

    void on_event(const TimelineEvent &ev) override;

  private:
    enum class Pacing {
        idle_each, // the default: each item once the entity is idle from the one before
        paced,     // --speed FACTOR over a log with times
        fastest    // --speed max
    };
    Pacing pacing() const;
    void feed(Timeline *timeline);
    bool stopped();
    void wait_idle();
    void print_summary(Timeline &timeline);

    ReplayLog log_;
    double speed_ = 0;
    int64_t max_gap_us_ = 0;
    int idle_timeout_ms_ = 10000; // the run's --timeout
    Printer *printer_ = nullptr;  // the run's, set before the feeder starts
    std::thread feeder_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::atomic<bool> done_{false};
    std::atomic<size_t> cursor_{0};
    int64_t played_ms_ = 0;
    // By text id: codes no subscription took, and commands the entity sent.
    std::vector<uint32_t> ignored_;
    std::vector<uint32_t> asked_;
    std::vector<std::pair<std::string, size_t>> unanswered_;
    size_t commands_ = 0;
    // The listener's notifications arrive on the timeline's thread while the
    // summary may be read on the run's, when the tasks never went idle; a
    // lock of their own, taken last, so the timeline's never waits on ours.
    std::mutex notifications_mu_;
    HeadTail<Notification> notifications_;
    RegistrationCompare compare_;
};

} // namespace nwhost
