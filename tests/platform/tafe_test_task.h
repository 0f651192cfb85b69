// A bare framework task for the framework's own tests, whose handler is any
// callable; unlike PeerTask it leaves the event and its timing to the test.
#pragma once

#include <functional>
#include <utility>

#include "platform/tafe/tafe_host.h"

namespace nwmngr_test {

class TestTask {
  public:
    using Handler = std::function<void(tafe_task_t *task, tafe_event_t *event)>;

    // The handler is installed at once unless install_now is false; then
    // install() does it later.
    explicit TestTask(int32_t task_id, Handler handler = nullptr, bool install_now = true)
        : handler_(std::move(handler)) {
        init_result_ = tafe_task_init(&task_, 0, task_id);
        if (init_result_ == 0 && handler_ && install_now)
            install();
    }
    ~TestTask() {
        if (task_.impl != nullptr)
            tafe_task_exit(&task_);
    }
    TestTask(const TestTask &) = delete;
    TestTask &operator=(const TestTask &) = delete;

    int init_result() const { return init_result_; }
    tafe_task_t *task() { return &task_; }
    int install() { return task_.set_hdl(&task_, call, this); }
    int exit() { return tafe_task_exit(&task_); }

  private:
    static int call(tafe_task_t *task, tafe_event_t *event, void *self) {
        static_cast<TestTask *>(self)->handler_(task, event);
        return 0;
    }

    tafe_task_t task_{};
    Handler handler_;
    int init_result_;
};

} // namespace nwmngr_test
