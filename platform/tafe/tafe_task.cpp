// Tasks of the framework stand-in: one thread and one queue per task, the
// routing of sends and replies, the blocking receive and the idle wait.
//
// Locks, always taken in this order and never held around a user's code
// (handler, observer) except a receive condition: the task table's, then
// one task's, then the event registry's or the idle counter's.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/tafe/tafe_host.h"
#include "platform/tafe/tafe_internal.h"

namespace {

struct task_impl {
    int32_t id = 0;
    int32_t entity_id = 0;
    tafe_task_t *object = nullptr; /* the user's task object, passed to the handler */

    std::mutex mu;
    std::condition_variable cv;
    std::deque<tafe_event_t *> queue;
    tafe_task_hdl_t hdl = nullptr;
    void *user_data = nullptr;
    bool stopping = false;
    int inflight = 0; /* sends accepted and not yet queued */
    std::vector<uint32_t> subscriptions;

    bool exit_claimed = false; /* guarded by the task table's lock */
    std::thread thread;
};

struct task_table {
    std::mutex mu;
    std::unordered_map<int32_t, std::shared_ptr<task_impl>> by_id;
    std::unordered_map<const void *, std::shared_ptr<task_impl>> by_impl;
    /* (event id, task id) in the order the subscriptions were made. */
    std::vector<std::pair<uint32_t, int32_t>> subscriptions;
};

// Never destroyed: a host may leave tasks running when it returns from main.
task_table &tasks() {
    static task_table *t = new task_table;
    return *t;
}

// Accepted events not yet disposed of: queued, in flight, or being handled.
struct idle_counter {
    std::mutex mu;
    std::condition_variable cv;
    long work = 0;
};

idle_counter &idle() {
    static idle_counter *c = new idle_counter;
    return *c;
}

void work_add(long n) {
    idle_counter &c = idle();
    std::lock_guard<std::mutex> lock(c.mu);
    c.work += n;
    if (c.work == 0)
        c.cv.notify_all();
}

struct observer_slot {
    std::mutex mu;
    tafe_host_observer_t fn = nullptr;
    void *ctx = nullptr;
};

observer_slot &observer() {
    static observer_slot *o = new observer_slot;
    return *o;
}

std::shared_ptr<task_impl> find_by_object(const tafe_task_t *task) {
    if (task == nullptr)
        return nullptr;
    task_table &t = tasks();
    std::lock_guard<std::mutex> lock(t.mu);
    auto it = t.by_impl.find(task->impl);
    return it != t.by_impl.end() ? it->second : nullptr;
}

std::shared_ptr<task_impl> find_by_id(int32_t task_id) {
    task_table &t = tasks();
    std::lock_guard<std::mutex> lock(t.mu);
    auto it = t.by_id.find(task_id);
    return it != t.by_id.end() ? it->second : nullptr;
}

std::shared_ptr<task_impl> find_subscriber(uint32_t event_id) {
    task_table &t = tasks();
    std::lock_guard<std::mutex> lock(t.mu);
    for (const auto &[ev, task_id] : t.subscriptions) {
        if (ev == event_id) {
            auto it = t.by_id.find(task_id);
            return it != t.by_id.end() ? it->second : nullptr;
        }
    }
    return nullptr;
}

int set_hdl(tafe_task_t *task, tafe_task_hdl_t hdl, void *user_data) {
    std::shared_ptr<task_impl> impl = find_by_object(task);
    if (impl == nullptr)
        return -1;
    std::lock_guard<std::mutex> lock(impl->mu);
    impl->hdl = hdl;
    impl->user_data = user_data;
    impl->cv.notify_all();
    return 0;
}

void run_task(task_impl *impl) {
    std::unique_lock<std::mutex> lock(impl->mu);
    for (;;) {
        impl->cv.wait(lock, [impl] {
            return impl->stopping || (impl->hdl != nullptr && !impl->queue.empty());
        });
        if (impl->stopping)
            return;
        tafe_event_t *event = impl->queue.front();
        impl->queue.pop_front();
        tafe_task_hdl_t hdl = impl->hdl;
        void *user_data = impl->user_data;
        lock.unlock();

        tafe_host::event_release(event);
        hdl(impl->object, event, user_data);
        work_add(-1);

        lock.lock();
    }
}

// Hands a held event to dest; the rules are in tafe_host.h.  On a refusal
// the event goes back to the caller.
int deliver(task_impl &from, tafe_event_t *event, const std::shared_ptr<task_impl> &dest,
            bool is_reply) {
    if (dest == nullptr) {
        tafe_host::event_release(event);
        return -1;
    }
    {
        std::lock_guard<std::mutex> lock(dest->mu);
        if (dest->stopping) {
            tafe_host::event_release(event);
            return -1;
        }
        // Exit waits for this to drop to zero before it frees the queue.
        dest->inflight++;
        work_add(1);
    }
    event->sender = from.id;

    tafe_host_observer_t fn;
    void *ctx;
    {
        observer_slot &o = observer();
        std::lock_guard<std::mutex> lock(o.mu);
        fn = o.fn;
        ctx = o.ctx;
    }
    if (fn != nullptr) {
        size_t len = 0;
        const void *data = event_get_data(event, &len);
        fn(ctx, from.id, dest->id, event->id, data, len, is_reply ? 1 : 0);
    }

    std::lock_guard<std::mutex> lock(dest->mu);
    dest->queue.push_back(event);
    dest->inflight--;
    dest->cv.notify_all();
    return 0;
}

} // namespace

extern "C" {

int tafe_task_init(tafe_task_t *task, int32_t entity_id, int32_t task_id) {
    if (task == nullptr)
        return -1;
    std::shared_ptr<task_impl> impl;
    try {
        impl = std::make_shared<task_impl>();
    } catch (const std::bad_alloc &) {
        impl = nullptr;
    }

    task_table &t = tasks();
    std::lock_guard<std::mutex> lock(t.mu);
    // A task object that already runs a task keeps it untouched.
    if (t.by_impl.count(task->impl) != 0)
        return -1;
    // From here on the object's members are valid whatever follows, so a
    // caller that does not look at the result never calls a stray set_hdl.
    task->set_hdl = set_hdl;
    task->impl = nullptr;
    if (impl == nullptr || task_id == TAFE_DEST_SUBSCRIBER || task_id < 0 ||
        t.by_id.count(task_id) != 0)
        return -1;
    impl->id = task_id;
    impl->entity_id = entity_id;
    impl->object = task;
    try {
        t.by_id.emplace(task_id, impl);
        t.by_impl.emplace(impl.get(), impl);
        impl->thread = std::thread(run_task, impl.get());
    } catch (const std::exception &) {
        t.by_id.erase(task_id);
        t.by_impl.erase(impl.get());
        return -1;
    }
    // Written before anyone can find the task through the object.
    task->impl = impl.get();
    return 0;
}

int tafe_task_subscribe_event(tafe_task_t *task, uint32_t event_id) {
    std::shared_ptr<task_impl> impl = find_by_object(task);
    if (impl == nullptr)
        return -1;
    task_table &t = tasks();
    std::lock_guard<std::mutex> table_lock(t.mu);
    std::lock_guard<std::mutex> lock(impl->mu);
    for (uint32_t ev : impl->subscriptions)
        if (ev == event_id)
            return 0;
    try {
        t.subscriptions.emplace_back(event_id, impl->id);
        impl->subscriptions.push_back(event_id);
    } catch (const std::bad_alloc &) {
        return -1;
    }
    return 0;
}

int tafe_task_exit(tafe_task_t *task) {
    std::shared_ptr<task_impl> impl;
    {
        task_table &t = tasks();
        std::lock_guard<std::mutex> lock(t.mu);
        if (task == nullptr)
            return -1;
        auto it = t.by_impl.find(task->impl);
        if (it == t.by_impl.end() || it->second->exit_claimed)
            return -1;
        // The handler cannot wait for its own thread to end: refused, the
        // task goes on running.
        if (it->second->thread.get_id() == std::this_thread::get_id())
            return -1;
        it->second->exit_claimed = true;
        impl = it->second;
    }

    std::deque<tafe_event_t *> left;
    {
        std::unique_lock<std::mutex> lock(impl->mu);
        impl->stopping = true;
        impl->cv.notify_all();
    }
    impl->thread.join();
    {
        std::unique_lock<std::mutex> lock(impl->mu);
        impl->cv.wait(lock, [&] { return impl->inflight == 0; });
        left.swap(impl->queue);
    }
    for (tafe_event_t *event : left)
        tafe_host::event_free_held(event);
    work_add(-static_cast<long>(left.size()));

    {
        task_table &t = tasks();
        std::lock_guard<std::mutex> lock(t.mu);
        t.by_id.erase(impl->id);
        t.by_impl.erase(impl.get());
        std::erase_if(t.subscriptions, [&](const auto &s) { return s.second == impl->id; });
        // Under the table's lock, where every lookup reads it.
        task->impl = nullptr;
    }
    tafe_host::urc_forget_task(impl->id);
    return 0;
}

int tafe_task_send_event(tafe_task_t *task, tafe_event_t *event, int32_t dest_task_id) {
    std::shared_ptr<task_impl> from = find_by_object(task);
    // Held first: nothing of the event is read before it is known to be live.
    if (from == nullptr || event == nullptr || !tafe_host::event_hold(event))
        return -1;
    std::shared_ptr<task_impl> dest = dest_task_id == TAFE_DEST_SUBSCRIBER
                                          ? find_subscriber(event->id)
                                          : find_by_id(dest_task_id);
    return deliver(*from, event, dest, false);
}

int tafe_task_send_ext_event(tafe_task_t *task, tafe_event_t *reply) {
    std::shared_ptr<task_impl> from = find_by_object(task);
    if (from == nullptr || reply == nullptr || !tafe_host::event_hold(reply))
        return -1;
    if (!reply->is_reply || reply->reply_to <= 0) {
        tafe_host::event_release(reply);
        return -1;
    }
    return deliver(*from, reply, find_by_id(reply->reply_to), true);
}

tafe_event_t *tafe_task_recv_event(tafe_task_t *task, tafe_rx_cond_t cond, const void *cond_data,
                                   size_t cond_len) {
    std::shared_ptr<task_impl> impl = find_by_object(task);
    if (impl == nullptr)
        return nullptr;
    std::unique_lock<std::mutex> lock(impl->mu);
    for (;;) {
        if (impl->stopping)
            return nullptr;
        for (auto it = impl->queue.begin(); it != impl->queue.end(); ++it) {
            if (cond == nullptr || cond(*it, cond_data, cond_len) != 0) {
                tafe_event_t *event = *it;
                impl->queue.erase(it);
                lock.unlock();
                tafe_host::event_release(event);
                work_add(-1);
                return event;
            }
        }
        impl->cv.wait(lock);
    }
}

int32_t tafe_task_id(const tafe_task_t *task) {
    std::shared_ptr<task_impl> impl = find_by_object(task);
    return impl != nullptr ? impl->id : -1;
}

int32_t tafe_host_task_entity_id(int32_t task_id) {
    std::shared_ptr<task_impl> impl = find_by_id(task_id);
    return impl != nullptr ? impl->entity_id : -1;
}

int tafe_host_task_running(int32_t task_id) {
    std::shared_ptr<task_impl> impl = find_by_id(task_id);
    if (impl == nullptr)
        return 0;
    std::lock_guard<std::mutex> lock(impl->mu);
    return impl->stopping ? 0 : 1;
}

size_t tafe_host_task_subscriptions(int32_t task_id, uint32_t *out, size_t max) {
    std::shared_ptr<task_impl> impl = find_by_id(task_id);
    if (impl == nullptr)
        return 0;
    std::lock_guard<std::mutex> lock(impl->mu);
    for (size_t i = 0; out != nullptr && i < max && i < impl->subscriptions.size(); i++)
        out[i] = impl->subscriptions[i];
    return impl->subscriptions.size();
}

int tafe_host_task_handler(int32_t task_id, tafe_task_hdl_t *hdl, void **user_data) {
    std::shared_ptr<task_impl> impl = find_by_id(task_id);
    if (impl == nullptr)
        return -1;
    std::lock_guard<std::mutex> lock(impl->mu);
    if (impl->hdl == nullptr)
        return -1;
    if (hdl != nullptr)
        *hdl = impl->hdl;
    if (user_data != nullptr)
        *user_data = impl->user_data;
    return 0;
}

void tafe_host_set_observer(tafe_host_observer_t fn, void *ctx) {
    observer_slot &o = observer();
    std::lock_guard<std::mutex> lock(o.mu);
    o.fn = fn;
    o.ctx = ctx;
}

int tafe_host_wait_idle(int timeout_ms) {
    idle_counter &c = idle();
    std::unique_lock<std::mutex> lock(c.mu);
    const auto limit = std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 0);
    return c.cv.wait_for(lock, limit, [&] { return c.work == 0; }) ? 0 : -2;
}

} // extern "C"
