// Tasks of the framework stand-in: one thread and one bounded queue per
// task, the routing of sends and replies, the blocking receive and the idle
// wait, all under one lock.  The rules are in tafe_host.h.
//
// Locks: the framework's, and inside it at most the event registry's (in
// tafe_event.cpp), never the other way round.  Neither is held around a
// user's code (a handler, the observer) except a receive condition, which
// runs under the framework's lock.
//
// A waiter is told once the lock is let go: a thread woken while the
// lock is still held would only wake to wait for it again, and a hand-off
// from one task to the next would cost two wake-ups instead of one.  A
// task is shared with the senders that are about to tell it, so an exit
// that runs meanwhile never frees it under them.
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/tafe/tafe_host.h"
#include "platform/tafe/tafe_internal.h"

namespace {

constexpr size_t kMaxTasks = 1024;
constexpr size_t kMaxSubscriptions = 4096;

// A receive that waits, so a send to a full queue can tell whether it
// takes the event.
struct waiting_receive {
    tafe_rx_cond_t cond;
    const void *cond_data;
    size_t cond_len;
    waiting_receive *next;
};

struct task_impl {
    int32_t id = 0;
    int32_t entity_id = 0;
    tafe_task_t *object = nullptr; // the user's task object, passed to the handler
    tafe_task_hdl_t hdl = nullptr;
    void *user_data = nullptr;

    tafe_event *head = nullptr; // the queue, oldest first
    tafe_event *tail = nullptr;
    size_t queued = 0; // in the queue, and accepted on their way into it (an observer runs)
    int inflight = 0;  // accepted sends whose observer runs
    bool stopping = false;

    waiting_receive *receives = nullptr;
    int waiting_sends = 0; // for room in a queue: to this task, or from it

    std::condition_variable wake; // the task's thread and its receivers
    std::thread thread;
};

struct subscription {
    uint32_t event_id;
    int32_t task_id;
};

struct framework {
    std::mutex mu;
    std::vector<std::shared_ptr<task_impl>> tasks; // running, and being stopped
    subscription subs[kMaxSubscriptions];          // in the order made
    size_t sub_count = 0;
    long work = 0; // accepted events not yet disposed of: queued, in flight or being handled
    std::condition_variable idle;
    int waiting_sends = 0;
    // Sends waiting for room, and exits waiting for every call into their
    // task to leave it.
    std::condition_variable room;
    tafe_host_observer_t observer = nullptr;
    void *observer_ctx = nullptr;
};

// Never destroyed: a host may leave tasks running when it returns from main.
union framework_storage {
    framework fw;
    framework_storage() : fw() {}
    ~framework_storage() {}
};
framework_storage storage;
framework &fw = storage.fw;

// Set on the tasks' own threads.
thread_local bool t_on_task_thread = false;

using lock_t = std::unique_lock<std::mutex>;

// The task a task object names, when it is one that runs or is being
// stopped; the object's impl is compared, never read through.
task_impl *task_of(const tafe_task_t *task) {
    if (task == nullptr)
        return nullptr;
    for (const auto &t : fw.tasks)
        if (t.get() == task->impl)
            return t.get();
    return nullptr;
}

std::shared_ptr<task_impl> shared_task_by_id(int32_t task_id) {
    for (const auto &t : fw.tasks)
        if (t->id == task_id)
            return t;
    return nullptr;
}

task_impl *task_by_id(int32_t task_id) {
    return shared_task_by_id(task_id).get();
}

// True when that made the framework idle: the caller tells the idle
// waiters once it lets the lock go.
bool done_with(long events) {
    fw.work -= events;
    return events > 0 && fw.work == 0;
}

void push_back(task_impl &t, tafe_event *event) {
    event->next = nullptr;
    (t.tail != nullptr ? t.tail->next : t.head) = event;
    t.tail = event;
}

// Takes event (after prev) out of the queue.  True when a sender waits for
// room: the caller tells it once it lets the lock go.
bool unlink(task_impl &t, tafe_event *prev, tafe_event *event) {
    (prev != nullptr ? prev->next : t.head) = event->next;
    if (t.tail == event)
        t.tail = prev;
    event->next = nullptr;
    t.queued--;
    return fw.waiting_sends > 0;
}

// A send that goes into the queue however full it is: a reply; an event a
// waiting receive takes; any send from a task's own thread.
bool never_held(const task_impl &t, tafe_event *event) {
    if (event->is_reply || t_on_task_thread)
        return true;
    for (const waiting_receive *r = t.receives; r != nullptr; r = r->next)
        if (r->cond == nullptr || r->cond(event, r->cond_data, r->cond_len) != 0)
            return true;
    return false;
}

// Hands a held event from a task to dest_id, waiting for room as
// tafe_host.h says; an accepted event is queued and the lock let go before
// the task is told.  On a refusal the event goes back to the caller.
int deliver(lock_t &lock, task_impl &from, tafe_event *event, int32_t dest_id, bool is_ext) {
    const std::shared_ptr<task_impl> dest_task = dest_id > 0 ? shared_task_by_id(dest_id) : nullptr;
    task_impl *dest = dest_task.get();
    auto refuse = [event](int result) {
        tafe_host::event_release(event);
        return result;
    };
    for (;;) {
        if (dest == nullptr || dest->stopping)
            return refuse(-1);
        if (dest->queued < TAFE_QUEUE_MAX || never_held(*dest, event))
            break;
        // A task that waits in a receive, or has no handler, takes nothing
        // from its queue until something else happens, which may be this
        // sender's own next step.
        if (dest->hdl == nullptr || dest->receives != nullptr)
            return refuse(-2);
        // The exit of the sending task waits for its sends to leave.
        if (from.stopping)
            return refuse(-1);
        from.waiting_sends++;
        dest->waiting_sends++;
        fw.waiting_sends++;
        fw.room.wait(lock);
        fw.waiting_sends--;
        dest->waiting_sends--;
        from.waiting_sends--;
        if (dest->stopping || from.stopping)
            fw.room.notify_all(); // its exit waits for this send to leave
    }
    fw.work++;
    dest->queued++;
    event->sender = from.id;
    if (tafe_host_observer_t observer = fw.observer) {
        void *ctx = fw.observer_ctx;
        dest->inflight++;
        lock.unlock();
        observer(ctx, from.id, dest_id, event->id,
                 event->data.empty() ? nullptr : event->data.data(), event->data.size(),
                 is_ext ? 1 : 0);
        lock.lock();
        if (--dest->inflight == 0 && dest->stopping)
            fw.room.notify_all();
    }
    push_back(*dest, event);
    lock.unlock();
    dest->wake.notify_all();
    return 0;
}

int send_held(tafe_task_t *task, tafe_event *event, int32_t dest_id, bool is_ext) {
    lock_t lock(fw.mu);
    task_impl *from = task_of(task);
    if (from == nullptr) {
        tafe_host::event_release(event);
        return -1;
    }
    if (dest_id == TAFE_DEST_SUBSCRIBER) {
        dest_id = 0;
        for (size_t i = 0; i < fw.sub_count && dest_id == 0; i++)
            if (fw.subs[i].event_id == event->id)
                dest_id = fw.subs[i].task_id;
    }
    return deliver(lock, *from, event, dest_id, is_ext);
}

void run_task(task_impl *t) {
    t_on_task_thread = true;
    lock_t lock(fw.mu);
    for (;;) {
        t->wake.wait(lock,
                     [t] { return t->stopping || (t->hdl != nullptr && t->head != nullptr); });
        if (t->stopping)
            return;
        tafe_event *event = t->head;
        const bool room = unlink(*t, nullptr, event);
        const tafe_task_hdl_t hdl = t->hdl;
        void *user_data = t->user_data;
        lock.unlock();
        if (room)
            fw.room.notify_all();

        tafe_host::event_release(event);
        hdl(t->object, event, user_data);

        lock.lock();
        if (done_with(1)) {
            lock.unlock();
            fw.idle.notify_all();
            lock.lock();
        }
    }
}

int set_hdl(tafe_task_t *task, tafe_task_hdl_t hdl, void *user_data) {
    lock_t lock(fw.mu);
    task_impl *t = task_of(task);
    if (t == nullptr)
        return -1;
    t->hdl = hdl;
    t->user_data = user_data;
    t->wake.notify_all();
    fw.room.notify_all(); // a send waiting for room is refused without a handler
    return 0;
}

} // namespace

extern "C" {

int tafe_task_init(tafe_task_t *task, int32_t entity_id, int32_t task_id) {
    if (task == nullptr)
        return -1;
    lock_t lock(fw.mu);
    // A task object that already runs a task keeps it untouched.
    if (task_of(task) != nullptr)
        return -1;
    // From here on the object's members are valid whatever follows, so a
    // caller that does not look at the result never calls a stray set_hdl.
    task->set_hdl = set_hdl;
    task->impl = nullptr;
    if (task_id <= TAFE_DEST_SUBSCRIBER || fw.tasks.size() >= kMaxTasks ||
        task_by_id(task_id) != nullptr)
        return -1;
    try {
        auto t = std::make_shared<task_impl>();
        t->id = task_id;
        t->entity_id = entity_id;
        t->object = task;
        fw.tasks.reserve(fw.tasks.size() + 1);
        // It waits for the lock, so it starts once the task is complete.
        t->thread = std::thread(run_task, t.get());
        task->impl = t.get();
        fw.tasks.push_back(std::move(t));
    } catch (const std::exception &) {
        return -1;
    }
    return 0;
}

int tafe_task_subscribe_event(tafe_task_t *task, uint32_t event_id) {
    lock_t lock(fw.mu);
    const task_impl *t = task_of(task);
    if (t == nullptr)
        return -1;
    for (size_t i = 0; i < fw.sub_count; i++)
        if (fw.subs[i].event_id == event_id && fw.subs[i].task_id == t->id)
            return 0;
    if (fw.sub_count >= kMaxSubscriptions)
        return -1;
    fw.subs[fw.sub_count++] = {event_id, t->id};
    return 0;
}

int tafe_task_exit(tafe_task_t *task) {
    lock_t lock(fw.mu);
    task_impl *t = task_of(task);
    // Refused from the task's own thread: a thread cannot wait for its own end.
    if (t == nullptr || t->stopping || t->thread.get_id() == std::this_thread::get_id())
        return -1;
    t->stopping = true;
    t->wake.notify_all();
    fw.room.notify_all();
    lock.unlock();
    t->thread.join();
    lock.lock();
    fw.room.wait(
        lock, [t] { return t->inflight == 0 && t->receives == nullptr && t->waiting_sends == 0; });

    long freed = 0;
    for (tafe_event *event = t->head, *next; event != nullptr; event = next, freed++) {
        next = event->next;
        tafe_host::event_free_held(event);
    }
    const bool idle = done_with(freed);
    const int32_t task_id = t->id;
    size_t kept = 0;
    for (size_t i = 0; i < fw.sub_count; i++)
        if (fw.subs[i].task_id != task_id)
            fw.subs[kept++] = fw.subs[i];
    fw.sub_count = kept;
    std::erase_if(fw.tasks, [t](const auto &p) { return p.get() == t; });
    task->impl = nullptr;
    lock.unlock();
    if (idle)
        fw.idle.notify_all();
    tafe_host::urc_forget_task(task_id);
    return 0;
}

int tafe_task_send_event(tafe_task_t *task, tafe_event_t *event, int32_t dest_task_id) {
    // Held first: nothing of the event is read before it is known to be live.
    if (event == nullptr || !tafe_host::event_hold(event))
        return -1;
    return send_held(task, event, dest_task_id, false);
}

int tafe_task_send_ext_event(tafe_task_t *task, tafe_event_t *reply) {
    if (reply == nullptr || !tafe_host::event_hold(reply))
        return -1;
    if (!reply->is_reply || reply->reply_to <= 0) {
        tafe_host::event_release(reply);
        return -1;
    }
    return send_held(task, reply, reply->reply_to, true);
}

tafe_event_t *tafe_task_recv_event(tafe_task_t *task, tafe_rx_cond_t cond, const void *cond_data,
                                   size_t cond_len) {
    lock_t lock(fw.mu);
    task_impl *t = task_of(task);
    if (t == nullptr)
        return nullptr;
    waiting_receive me{cond, cond_data, cond_len, nullptr};
    bool listed = false;
    tafe_event *found = nullptr;
    bool room = false, idle = false;
    while (!t->stopping && found == nullptr) {
        for (tafe_event *prev = nullptr, *it = t->head; it != nullptr; prev = it, it = it->next) {
            if (cond == nullptr || cond(it, cond_data, cond_len) != 0) {
                room = unlink(*t, prev, it);
                idle = done_with(1);
                found = it;
                break;
            }
        }
        if (found != nullptr)
            break;
        if (!listed) {
            me.next = t->receives;
            t->receives = &me;
            listed = true;
            // A send waiting for room is refused now.
            fw.room.notify_all();
        }
        t->wake.wait(lock);
    }
    for (waiting_receive **r = &t->receives; *r != nullptr; r = &(*r)->next) {
        if (*r == &me) {
            *r = me.next;
            break;
        }
    }
    // The exit waits for this receive to leave.
    room = room || t->stopping;
    lock.unlock();
    if (room)
        fw.room.notify_all();
    if (idle)
        fw.idle.notify_all();
    if (found != nullptr)
        tafe_host::event_release(found);
    return found;
}

int32_t tafe_task_id(const tafe_task_t *task) {
    lock_t lock(fw.mu);
    const task_impl *t = task_of(task);
    return t != nullptr ? t->id : -1;
}

int32_t tafe_host_task_entity_id(int32_t task_id) {
    lock_t lock(fw.mu);
    const task_impl *t = task_by_id(task_id);
    return t != nullptr ? t->entity_id : -1;
}

int tafe_host_task_running(int32_t task_id) {
    lock_t lock(fw.mu);
    const task_impl *t = task_by_id(task_id);
    return t != nullptr && !t->stopping ? 1 : 0;
}

size_t tafe_host_task_queued(int32_t task_id) {
    lock_t lock(fw.mu);
    const task_impl *t = task_by_id(task_id);
    return t != nullptr ? t->queued : 0;
}

size_t tafe_host_task_subscriptions(int32_t task_id, uint32_t *out, size_t max) {
    lock_t lock(fw.mu);
    if (task_id <= 0 || task_by_id(task_id) == nullptr)
        return 0;
    size_t count = 0;
    for (size_t i = 0; i < fw.sub_count; i++) {
        if (fw.subs[i].task_id != task_id)
            continue;
        if (out != nullptr && count < max)
            out[count] = fw.subs[i].event_id;
        count++;
    }
    return count;
}

int tafe_host_task_handler(int32_t task_id, tafe_task_hdl_t *hdl, void **user_data) {
    lock_t lock(fw.mu);
    const task_impl *t = task_by_id(task_id);
    if (t == nullptr || t->hdl == nullptr)
        return -1;
    if (hdl != nullptr)
        *hdl = t->hdl;
    if (user_data != nullptr)
        *user_data = t->user_data;
    return 0;
}

void tafe_host_set_observer(tafe_host_observer_t observer, void *ctx) {
    lock_t lock(fw.mu);
    fw.observer = observer;
    fw.observer_ctx = ctx;
}

int tafe_host_wait_idle(int timeout_ms) {
    lock_t lock(fw.mu);
    const auto limit = std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 0);
    return fw.idle.wait_for(lock, limit, [] { return fw.work == 0; }) ? 0 : -2;
}

} // extern "C"
