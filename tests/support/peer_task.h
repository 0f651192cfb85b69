// A peer entity for tests: a real framework task under a chosen identifier
// whose handler keeps every event it receives in a queue the test reads.
// An optional responder answers in the handler itself, on the task's
// thread, as a real peer would.  The destructor stops the task and frees
// every event still held, so the live-event count returns to where it was.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <span>

#include "platform/tafe/tafe_host.h"
#include "tests/support/event_ptr.h"

namespace nwmngr_test {

using namespace std::chrono_literals;

class PeerTask {
  public:
    // Called on the task's thread with each event before it is queued; the
    // event is borrowed.  Return true to queue it for the test as well,
    // false to have it freed.
    using Responder = std::function<bool(PeerTask &peer, tafe_event_t *event)>;

    // Starts the task and subscribes it to the given events (for sends to
    // TAFE_DEST_SUBSCRIBER).  ok() tells whether the framework took it.
    explicit PeerTask(int32_t task_id, std::initializer_list<uint32_t> subscriptions = {},
                      Responder responder = nullptr, int32_t entity_id = 0);
    ~PeerTask();
    PeerTask(const PeerTask &) = delete;
    PeerTask &operator=(const PeerTask &) = delete;

    bool ok() const { return ok_; }
    int32_t id() const { return id_; }
    tafe_task_t *task() { return &task_; }

    // Replaces the responder; it takes effect from the next event.
    void set_responder(Responder responder);

    // The oldest event received, or null after timeout.
    EventPtr next(std::chrono::milliseconds timeout = 5s);
    // The oldest event of that identifier, or null after timeout; the other
    // events stay queued in order.
    EventPtr wait_for(uint32_t event_id, std::chrono::milliseconds timeout = 5s);

    // Sends a new event from this task; the framework's result.
    int send(int32_t dest_task_id, uint32_t event_id, std::span<const uint8_t> data = {});
    // Replies to request from this task, with event_id or, when none is
    // given, the identifier the framework gives a reply; the result of
    // tafe_task_send_ext_event, or -1 when no reply could be made.
    int reply(tafe_event_t *request, std::optional<uint32_t> event_id,
              std::span<const uint8_t> data = {});

    // Events received since the start, taken or not.
    size_t count() const;
    // Events received and still queued for the test.
    size_t pending() const;

    // Stops the task (as the destructor does) and frees what it still holds;
    // 0, or the framework's result.  Not from the responder.
    int stop();

  private:
    static int handle(tafe_task_t *task, tafe_event_t *event, void *user_data);

    tafe_task_t task_{};
    int32_t id_;
    bool ok_ = false;
    bool stopped_ = false;

    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::deque<EventPtr> queue_;
    size_t received_ = 0;
    Responder responder_;
};

} // namespace nwmngr_test
