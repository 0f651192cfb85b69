// One event handed from one task to another, against the same handover done
// with a mutex-and-condition-variable queue in the same binary.  Two tasks
// bounce one event between them, each handler sending it on to the other:
// an operation is one send and the other thread's wake-up, dequeue and
// handler call.  The baseline does exactly that with two threads, each
// waiting on a queue of its own.
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "bench/probe.h"
#include "platform/tafe/tafe_host.h"

namespace {

constexpr int32_t kTaskA = 901;
constexpr int32_t kTaskB = 902;
constexpr uint32_t kBallEvent = 9001;

// Where run() waits for the last bounce; once per run, not per operation.
class Finish {
  public:
    void arm() {
        std::lock_guard<std::mutex> lock(mu_);
        done_ = false;
    }
    void signal() {
        {
            std::lock_guard<std::mutex> lock(mu_);
            done_ = true;
        }
        cv_.notify_one();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait(lock, [this] { return done_; });
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool done_ = false;
};

class FrameworkHandover final : public Probe {
  public:
    ~FrameworkHandover() override {
        tafe_event_free(ball_);
        tafe_task_exit(&a_);
        tafe_task_exit(&b_);
    }
    std::string setup() override {
        if (tafe_task_init(&a_, 0, kTaskA) != 0 || tafe_task_init(&b_, 0, kTaskB) != 0 ||
            a_.set_hdl(&a_, bounce, this) != 0 || b_.set_hdl(&b_, bounce, this) != 0)
            return "framework refused the tasks";
        ball_ = tafe_event_alloc(nullptr);
        event_set_id(ball_, kBallEvent);
        const uint32_t payload[2] = {1, 2};
        event_set_data(ball_, payload, sizeof payload);
        return ball_ != nullptr ? "" : "no event";
    }
    void run(long n) override {
        left_ = n;
        finish_.arm();
        tafe_event_t *ball = ball_;
        ball_ = nullptr;
        if (tafe_task_send_event(&a_, ball, kTaskB) != 0) {
            ball_ = ball;
            return;
        }
        finish_.wait();
    }

  private:
    // Runs on the two tasks' threads in turn; each hands over to the next.
    static int bounce(tafe_task_t *task, tafe_event_t *event, void *self) {
        auto *h = static_cast<FrameworkHandover *>(self);
        if (--h->left_ > 0 &&
            tafe_task_send_event(task, event, task == &h->a_ ? kTaskB : kTaskA) == 0)
            return 0;
        h->ball_ = event;
        h->finish_.signal();
        return 0;
    }

    tafe_task_t a_{};
    tafe_task_t b_{};
    tafe_event_t *ball_ = nullptr;
    long left_ = 0;
    Finish finish_;
};

// A mutex, a condition variable and a ring of pointers: the plainest queue
// a thread can wait on.
class WaitQueue {
  public:
    void push(void *item) {
        {
            std::lock_guard<std::mutex> lock(mu_);
            ring_[(head_ + count_++) % kSize] = item;
        }
        cv_.notify_one();
    }
    void *pop() {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait(lock, [this] { return count_ > 0; });
        void *item = ring_[head_];
        head_ = (head_ + 1) % kSize;
        count_--;
        return item;
    }

  private:
    static constexpr size_t kSize = 16;
    std::mutex mu_;
    std::condition_variable cv_;
    void *ring_[kSize] = {};
    size_t head_ = 0;
    size_t count_ = 0;
};

class QueueHandover final : public Probe {
  public:
    QueueHandover() : a_([this] { serve(qa_, qb_); }), b_([this] { serve(qb_, qa_); }) {}
    ~QueueHandover() override {
        qa_.push(nullptr);
        qb_.push(nullptr);
        a_.join();
        b_.join();
    }
    void run(long n) override {
        left_ = n;
        finish_.arm();
        qb_.push(&ball_);
        finish_.wait();
    }

  private:
    void serve(WaitQueue &mine, WaitQueue &other) {
        for (;;) {
            void *item = mine.pop();
            if (item == nullptr)
                return;
            if (--left_ > 0)
                other.push(item);
            else
                finish_.signal();
        }
    }

    WaitQueue qa_;
    WaitQueue qb_;
    int ball_ = 0;
    long left_ = 0;
    Finish finish_;
    std::thread a_;
    std::thread b_;
};

const bool registered =
    add_probe(
        "handover_mutex_condvar", [] { return std::make_unique<QueueHandover>(); }, "", 64) &&
    add_probe(
        "handover_framework", [] { return std::make_unique<FrameworkHandover>(); },
        "handover_mutex_condvar", 64);

} // namespace
