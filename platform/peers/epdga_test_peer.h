// A stand-in for the ePDG agent EPDGA: task TASK_ID_EPDGA (704) on the
// framework stand-in that answers each request 705 with event 706, a reply
// to the request whose payload is the access point's MAC address text.
//
//   epdga_test_peer epdga("0200000001AB");  // task 704 runs
//   ... the cell-information task sends 705 ...
//   epdga.wait_requests(1, 5000);
//
// It can stay silent, answer twice, send any payload bytes (none, or a text
// without its zero), and hold its answers until the test releases them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "base/tafe.h"

class epdga_test_peer {
  public:
    // Starts task 704 answering with mac_text and its zero; ok() tells
    // whether the framework took the task.
    explicit epdga_test_peer(std::string mac_text = "0200000001AB");
    ~epdga_test_peer(); // stops the task and frees the requests it holds
    epdga_test_peer(const epdga_test_peer &) = delete;
    epdga_test_peer &operator=(const epdga_test_peer &) = delete;

    bool ok() const { return running_; }

    // The MAC text, sent with its terminating zero.
    void set_mac_text(const std::string &text);
    // The payload exactly as given; empty sends a 706 without data.
    void set_payload(std::string bytes);
    // Answers to each request: 0 stays silent, 2 answers twice.
    void set_answers(int count);
    // While held, requests are kept and answered on release, in order.
    void hold_answers(bool hold);

    // Requests 705 received so far.
    size_t requests() const;
    // True once count requests arrived; false after timeout_ms.
    bool wait_requests(size_t count, int timeout_ms) const;
    // Answers the framework refused (the requester had gone, say).
    int refused_answers() const;
    // Events other than 705 that reached the task; each was freed.
    int unexpected_events() const;

  private:
    static int handle(tafe_task_t *task, tafe_event_t *event, void *user_data);
    // Answers and frees request; called without the lock.
    void answer(tafe_event_t *request, const std::string &payload, int count);

    tafe_task_t task_{};
    bool running_ = false;

    mutable std::mutex mu_;
    mutable std::condition_variable arrived_;
    std::string payload_;
    int answers_ = 1;
    bool hold_ = false;
    std::vector<tafe_event_t *> held_;
    size_t requests_ = 0;
    int refused_ = 0;
    int unexpected_ = 0;
};
