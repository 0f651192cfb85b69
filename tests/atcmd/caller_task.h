// A caller of the AT command channel for tests: a real framework task whose
// handler runs a job on the task's own thread when told to, as the entity's
// tasks send their commands from their handlers.  Every other event it gets
// (an answer 102 to a non-blocking command, say) is queued for the test in
// its PeerTask.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "platform/log/log_host.h"
#include "tests/support/peer_task.h"

namespace nwmngr_test {

inline constexpr int32_t kCallerTaskId = 4801;

class CallerTask {
  public:
    using job_t = std::function<int32_t(tafe_task_t *)>;

    CallerTask()
        : peer_(kCallerTaskId, {},
                [this](PeerTask &p, tafe_event_t *ev) { return on_event(p, ev); }) {}

    PeerTask &peer() { return peer_; }

    // Starts the job on the task's thread; its result comes in the future.
    std::future<int32_t> post(job_t job) {
        std::future<int32_t> result;
        {
            std::lock_guard<std::mutex> lock(mu_);
            job_ = std::move(job);
            done_ = std::promise<int32_t>();
            result = done_.get_future();
        }
        EXPECT_GE(peer_.send(peer_.id(), kRunJob), 0) << "caller task did not take the job";
        return result;
    }

    // Runs the job on the task's thread and returns its result; a job that
    // does not end fails the test and is ended by stopping the task.
    int32_t run(job_t job) {
        std::future<int32_t> result = post(std::move(job));
        if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "the job did not finish";
            peer_.stop(); // wakes a blocked receive, so the job ends
            result.wait();
        }
        return result.get();
    }

  private:
    static constexpr uint32_t kRunJob = 9001;

    bool on_event(PeerTask &p, tafe_event_t *ev) {
        if (event_get_id(ev) != kRunJob)
            return true;
        job_t job;
        {
            std::lock_guard<std::mutex> lock(mu_);
            job = std::move(job_);
        }
        int32_t r = job(p.task());
        std::lock_guard<std::mutex> lock(mu_);
        done_.set_value(r);
        return false;
    }

    std::mutex mu_;
    job_t job_;
    std::promise<int32_t> done_;
    PeerTask peer_; // last: stopped before the job slot goes
};

// The entity's messages among the lines, without the function-and-line
// decoration: " (func, line) [NWMNGR] text(func:line)" gives "text".
inline std::vector<std::string> nwmngr_messages(const std::vector<alog_line> &lines) {
    const std::string tag = "[NWMNGR] ";
    std::vector<std::string> out;
    for (const alog_line &l : lines) {
        size_t begin = l.msg.find(tag);
        size_t end = l.msg.rfind('(');
        if (begin == std::string::npos)
            continue;
        begin += tag.size();
        out.push_back(end != std::string::npos && end >= begin ? l.msg.substr(begin, end - begin)
                                                               : "<undecorated> " + l.msg);
    }
    return out;
}

} // namespace nwmngr_test
