// Tasks of the framework stand-in: one thread and one queue per task, the
// routing of sends and replies, the blocking receive and the idle wait.
//
// A send takes one lock, the destination task's own.  Everything else on its
// way is read without one: a task object names a slot of a table that is
// never freed, so checking it is a range check; identifiers and
// subscriptions are found in a routing table that readers see through a
// sequence count (init, subscribe and exit, which change it, are rare); the
// idle count and the observer are atomic.
//
// Locks, always taken in this order and never held around a user's code
// (handler, observer) except a receive condition: the routing table's, then
// one task's, then the idle wait's.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/tafe/tafe_host.h"
#include "platform/tafe/tafe_internal.h"

namespace {

constexpr size_t kMaxTasks = 1024;
constexpr size_t kMaxSubscriptions = 4096;
// Twice the tasks, a power of two: probes stay short.
constexpr size_t kIdSlots = 2 * kMaxTasks;
static_assert((kIdSlots & (kIdSlots - 1)) == 0);

struct task_impl {
    /* Set while a task runs in this slot, from init until its exit ends;
     * written under the routing table's lock. */
    std::atomic<bool> in_use{false};
    std::atomic<int32_t> id{0};
    int32_t entity_id = 0;
    tafe_task_t *object = nullptr; /* the user's task object, passed to the handler */

    std::mutex mu;
    /* The task's thread sleeps on this word (a futex) while it has nothing
     * to do; a waker bumps it, so a wake that comes before the sleep is
     * not lost.  Cheaper than a condition variable on every event. */
    std::atomic<uint32_t> run_wake{0};
    std::condition_variable recv_cv; /* receivers, and exit for the senders */
    tafe_event *head = nullptr;      /* the queue, oldest first */
    tafe_event *tail = nullptr;
    tafe_task_hdl_t hdl = nullptr;
    void *user_data = nullptr;
    bool stopping = false;
    uint32_t generation = 0;     /* bumped by every exit, so a late receiver knows */
    bool runner_waiting = false; /* the task's thread sleeps on run_wake */
    int receivers_waiting = 0;
    int inflight = 0; /* sends accepted and not yet queued (an observer runs) */

    bool exit_claimed = false; /* guarded by the routing table's lock */
    std::thread thread;
};

// Made as the library is loaded, like every table here, so reaching it
// costs no check; never destroyed: a host may leave tasks running when it
// returns from main.
task_impl *const g_task_slots = new task_impl[kMaxTasks];

inline task_impl *task_slots() {
    return g_task_slots;
}

// The slot a task object names, when it is one and a task runs in it.
[[gnu::always_inline]] inline task_impl *slot_of(const tafe_task_t *task) {
    if (task == nullptr)
        return nullptr;
    task_impl *slots = task_slots();
    const uintptr_t offset =
        reinterpret_cast<uintptr_t>(task->impl) - reinterpret_cast<uintptr_t>(slots);
    if (offset >= kMaxTasks * sizeof(task_impl) || offset % sizeof(task_impl) != 0)
        return nullptr;
    task_impl *slot = slots + offset / sizeof(task_impl);
    return slot->in_use.load(std::memory_order_acquire) ? slot : nullptr;
}

// Identifiers and event subscriptions.  Writers hold mu and make the count
// odd while they change the entries; a reader retries when the count was
// odd or moved while it read.  Every entry is an atomic word, so a reader
// that races a writer reads stale values, never torn ones; entries are
// stored with release and loaded with acquire, so a reader that sees a new
// entry also sees the count that the change made odd.
struct routing_table {
    std::mutex mu;
    std::atomic<uint32_t> seq{0};
    /* Open addressing: (task id << 32) | (slot + 1), 0 empty. */
    std::atomic<uint64_t> ids[kIdSlots] = {};
    /* (event id << 32) | task id, in the order the subscriptions were made. */
    std::atomic<uint64_t> subs[kMaxSubscriptions] = {};
    std::atomic<size_t> sub_count{0};
    std::vector<uint32_t> free_slots; /* under mu */
};

routing_table *make_routes() {
    auto *t = new routing_table;
    for (size_t i = kMaxTasks; i > 0; i--)
        t->free_slots.push_back(static_cast<uint32_t>(i - 1));
    return t;
}

routing_table &g_routes = *make_routes();

inline routing_table &routes() {
    return g_routes;
}

size_t id_home(int32_t id) {
    return (static_cast<uint32_t>(id) * 2654435761u) & (kIdSlots - 1);
}

// Readers' side: the slot of a task identifier, or null.
[[gnu::always_inline]] inline task_impl *find_id_unlocked(const routing_table &r, int32_t id) {
    for (size_t i = id_home(id), n = 0; n < kIdSlots; i = (i + 1) & (kIdSlots - 1), n++) {
        const uint64_t e = r.ids[i].load(std::memory_order_acquire);
        if (e == 0)
            return nullptr;
        if (static_cast<int32_t>(e >> 32) == id)
            return task_slots() + (static_cast<uint32_t>(e) - 1);
    }
    return nullptr;
}

int32_t find_subscriber_unlocked(const routing_table &r, uint32_t event_id) {
    const size_t n = r.sub_count.load(std::memory_order_acquire);
    for (size_t i = 0; i < n && i < kMaxSubscriptions; i++) {
        const uint64_t e = r.subs[i].load(std::memory_order_acquire);
        if (static_cast<uint32_t>(e >> 32) == event_id)
            return static_cast<int32_t>(static_cast<uint32_t>(e));
    }
    return 0;
}

template <class Read> auto read_routes(const routing_table &r, Read read) {
    for (;;) {
        const uint32_t before = r.seq.load(std::memory_order_acquire);
        if ((before & 1) != 0) {
            std::this_thread::yield();
            continue;
        }
        auto result = read(r);
        if (r.seq.load(std::memory_order_relaxed) == before)
            return result;
    }
}

task_impl *find_by_id(int32_t task_id) {
    return read_routes(routes(),
                       [task_id](const routing_table &r) { return find_id_unlocked(r, task_id); });
}

struct route {
    task_impl *slot = nullptr;
    int32_t task_id = 0;
};

// The task that a send to TAFE_DEST_SUBSCRIBER reaches; no slot when none.
route find_subscriber(uint32_t event_id) {
    return read_routes(routes(), [event_id](const routing_table &r) {
        const int32_t task_id = find_subscriber_unlocked(r, event_id);
        return route{task_id != 0 ? find_id_unlocked(r, task_id) : nullptr, task_id};
    });
}

// Writers' side, r.mu held: one change between two steps of the count.
template <class Change> void change_routes(routing_table &r, Change change) {
    r.seq.fetch_add(1, std::memory_order_relaxed);
    change(r);
    r.seq.fetch_add(1, std::memory_order_release);
}

void insert_id(routing_table &r, int32_t id, uint32_t slot) {
    size_t i = id_home(id);
    while (r.ids[i].load(std::memory_order_relaxed) != 0)
        i = (i + 1) & (kIdSlots - 1);
    r.ids[i].store(static_cast<uint64_t>(static_cast<uint32_t>(id)) << 32 | (slot + 1),
                   std::memory_order_release);
}

// Removal that keeps every other entry reachable from its home position.
void erase_id(routing_table &r, int32_t id) {
    size_t hole = id_home(id);
    for (;; hole = (hole + 1) & (kIdSlots - 1)) {
        const uint64_t e = r.ids[hole].load(std::memory_order_relaxed);
        if (e == 0)
            return;
        if (static_cast<int32_t>(e >> 32) == id)
            break;
    }
    for (size_t j = (hole + 1) & (kIdSlots - 1);; j = (j + 1) & (kIdSlots - 1)) {
        const uint64_t e = r.ids[j].load(std::memory_order_relaxed);
        if (e == 0)
            break;
        const size_t home = id_home(static_cast<int32_t>(e >> 32));
        // The entry at j may fill the hole when its home is not in (hole, j].
        const bool stays = hole < j ? (home > hole && home <= j) : (home > hole || home <= j);
        if (!stays) {
            r.ids[hole].store(e, std::memory_order_release);
            hole = j;
        }
    }
    r.ids[hole].store(0, std::memory_order_release);
}

// Accepted events not yet disposed of: queued, in flight, or being handled.
// Counted without a lock; the lock is taken only to wake an idle wait.
struct idle_counter {
    std::atomic<long> work{0};
    std::atomic<int> waiters{0};
    std::mutex mu;
    std::condition_variable cv;
};

idle_counter &g_idle = *new idle_counter;

inline idle_counter &idle() {
    return g_idle;
}

[[gnu::always_inline]] inline void work_add(long n) {
    idle_counter &c = idle();
    if (c.work.fetch_add(n) + n == 0 && c.waiters.load() > 0) {
        std::lock_guard<std::mutex> lock(c.mu);
        c.cv.notify_all();
    }
}

// The observer, read through a sequence count like the routes; set rarely.
struct observer_slot {
    std::mutex mu; /* setters */
    std::atomic<uint32_t> seq{0};
    std::atomic<tafe_host_observer_t> fn{nullptr};
    std::atomic<void *> ctx{nullptr};
};

observer_slot &g_observer = *new observer_slot;

inline observer_slot &observer() {
    return g_observer;
}

bool current_observer(tafe_host_observer_t *fn, void **ctx) {
    observer_slot &o = observer();
    for (;;) {
        const uint32_t before = o.seq.load(std::memory_order_acquire);
        *fn = o.fn.load(std::memory_order_acquire);
        if (*fn == nullptr && (before & 1) == 0)
            return false;
        *ctx = o.ctx.load(std::memory_order_acquire);
        if ((before & 1) == 0 && o.seq.load(std::memory_order_relaxed) == before)
            return *fn != nullptr;
    }
}

// Sleeps while word still holds seen (returns at once when it moved on).
void futex_wait(std::atomic<uint32_t> &word, uint32_t seen) {
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
    syscall(SYS_futex, reinterpret_cast<uint32_t *>(&word), FUTEX_WAIT_PRIVATE, seen, nullptr,
            nullptr, 0);
}

// Wakes the task's thread if it sleeps, or keeps it from sleeping.
void wake_runner(task_impl &t) {
    t.run_wake.fetch_add(1, std::memory_order_release);
    syscall(SYS_futex, reinterpret_cast<uint32_t *>(&t.run_wake), FUTEX_WAKE_PRIVATE, 1, nullptr,
            nullptr, 0);
}

int set_hdl(tafe_task_t *task, tafe_task_hdl_t hdl, void *user_data) {
    task_impl *impl = slot_of(task);
    if (impl == nullptr)
        return -1;
    bool wake;
    {
        std::lock_guard<std::mutex> lock(impl->mu);
        impl->hdl = hdl;
        impl->user_data = user_data;
        wake = impl->runner_waiting;
    }
    if (wake)
        wake_runner(*impl);
    return 0;
}

// Queue operations; the task's lock is held.
void push_back(task_impl &t, tafe_event *event) {
    event->next = nullptr;
    if (t.tail != nullptr)
        t.tail->next = event;
    else
        t.head = event;
    t.tail = event;
}

void unlink(task_impl &t, tafe_event *prev, tafe_event *event) {
    (prev != nullptr ? prev->next : t.head) = event->next;
    if (t.tail == event)
        t.tail = prev;
    event->next = nullptr;
}

void run_task(task_impl *impl) {
    std::unique_lock<std::mutex> lock(impl->mu);
    for (;;) {
        while (!impl->stopping && (impl->hdl == nullptr || impl->head == nullptr)) {
            impl->runner_waiting = true;
            const uint32_t seen = impl->run_wake.load(std::memory_order_acquire);
            lock.unlock();
            futex_wait(impl->run_wake, seen);
            lock.lock();
            impl->runner_waiting = false;
        }
        if (impl->stopping)
            return;
        tafe_event *event = impl->head;
        unlink(*impl, nullptr, event);
        tafe_task_hdl_t hdl = impl->hdl;
        void *user_data = impl->user_data;
        lock.unlock();

        tafe_host::event_release(event);
        hdl(impl->object, event, user_data);
        work_add(-1);

        lock.lock();
    }
}

// Queues a held event at dest under dest's lock and wakes whoever waits for
// it once the lock is let go.
void enqueue(task_impl &dest, tafe_event *event, std::unique_lock<std::mutex> &lock) {
    push_back(dest, event);
    const bool wake = dest.runner_waiting && dest.hdl != nullptr;
    const bool wake_receivers = dest.receivers_waiting > 0;
    lock.unlock();
    if (wake)
        wake_runner(dest);
    if (wake_receivers)
        dest.recv_cv.notify_all();
}

// Hands a held event to the task running as dest_id in dest; the rules are
// in tafe_host.h.  On a refusal the event goes back to the caller.
int deliver(int32_t from_id, tafe_event *event, task_impl *dest, int32_t dest_id, bool is_reply) {
    if (dest == nullptr) {
        tafe_host::event_release(event);
        return -1;
    }
    std::unique_lock<std::mutex> lock(dest->mu);
    // The slot may have been given to another task since it was looked up.
    if (dest->stopping || !dest->in_use.load(std::memory_order_relaxed) ||
        dest->id.load(std::memory_order_relaxed) != dest_id) {
        lock.unlock();
        tafe_host::event_release(event);
        return -1;
    }
    work_add(1);
    event->sender = from_id;

    tafe_host_observer_t fn;
    void *ctx;
    if (!current_observer(&fn, &ctx)) {
        enqueue(*dest, event, lock);
        return 0;
    }
    // Exit waits for this to drop to zero before it frees the queue.
    dest->inflight++;
    lock.unlock();
    fn(ctx, from_id, dest_id, event->id, event->len != 0 ? event->data : nullptr, event->len,
       is_reply ? 1 : 0);
    lock.lock();
    dest->inflight--;
    if (dest->stopping && dest->inflight == 0)
        dest->recv_cv.notify_all();
    enqueue(*dest, event, lock);
    return 0;
}

} // namespace

extern "C" {

int tafe_task_init(tafe_task_t *task, int32_t entity_id, int32_t task_id) {
    if (task == nullptr)
        return -1;
    routing_table &r = routes();
    std::lock_guard<std::mutex> table_lock(r.mu);
    // A task object that already runs a task keeps it untouched.
    if (slot_of(task) != nullptr)
        return -1;
    // From here on the object's members are valid whatever follows, so a
    // caller that does not look at the result never calls a stray set_hdl.
    task->set_hdl = set_hdl;
    task->impl = nullptr;
    if (task_id == TAFE_DEST_SUBSCRIBER || task_id < 0 || r.free_slots.empty() ||
        find_id_unlocked(r, task_id) != nullptr)
        return -1;
    const uint32_t index = r.free_slots.back();
    task_impl *impl = task_slots() + index;
    {
        std::lock_guard<std::mutex> lock(impl->mu);
        impl->id.store(task_id, std::memory_order_relaxed);
        impl->entity_id = entity_id;
        impl->object = task;
        impl->hdl = nullptr;
        impl->user_data = nullptr;
        impl->stopping = false;
        impl->exit_claimed = false;
    }
    try {
        impl->thread = std::thread(run_task, impl);
    } catch (const std::system_error &) {
        return -1;
    }
    r.free_slots.pop_back();
    change_routes(r, [&](routing_table &t) { insert_id(t, task_id, index); });
    impl->in_use.store(true, std::memory_order_release);
    // Written before anyone can find the task through the object.
    task->impl = impl;
    return 0;
}

int tafe_task_subscribe_event(tafe_task_t *task, uint32_t event_id) {
    routing_table &r = routes();
    std::lock_guard<std::mutex> table_lock(r.mu);
    task_impl *impl = slot_of(task);
    if (impl == nullptr)
        return -1;
    const int32_t task_id = impl->id.load(std::memory_order_relaxed);
    const uint64_t entry = static_cast<uint64_t>(event_id) << 32 | static_cast<uint32_t>(task_id);
    const size_t n = r.sub_count.load(std::memory_order_relaxed);
    for (size_t i = 0; i < n; i++)
        if (r.subs[i].load(std::memory_order_relaxed) == entry)
            return 0;
    if (n >= kMaxSubscriptions)
        return -1;
    change_routes(r, [&](routing_table &t) {
        t.subs[n].store(entry, std::memory_order_release);
        t.sub_count.store(n + 1, std::memory_order_release);
    });
    return 0;
}

int tafe_task_exit(tafe_task_t *task) {
    routing_table &r = routes();
    task_impl *impl;
    {
        std::lock_guard<std::mutex> lock(r.mu);
        impl = slot_of(task);
        if (impl == nullptr || impl->exit_claimed)
            return -1;
        // The handler cannot wait for its own thread to end: refused, the
        // task goes on running.
        if (impl->thread.get_id() == std::this_thread::get_id())
            return -1;
        impl->exit_claimed = true;
    }
    const int32_t task_id = impl->id.load(std::memory_order_relaxed);

    {
        std::lock_guard<std::mutex> lock(impl->mu);
        impl->stopping = true;
        impl->generation++;
    }
    wake_runner(*impl);
    impl->recv_cv.notify_all();
    impl->thread.join();
    tafe_event *left;
    {
        std::unique_lock<std::mutex> lock(impl->mu);
        impl->recv_cv.wait(lock, [&] { return impl->inflight == 0; });
        left = impl->head;
        impl->head = impl->tail = nullptr;
    }
    long freed = 0;
    while (left != nullptr) {
        tafe_event *next = left->next;
        tafe_host::event_free_held(left);
        left = next;
        freed++;
    }
    work_add(-freed);

    {
        std::lock_guard<std::mutex> lock(r.mu);
        change_routes(r, [&](routing_table &t) {
            erase_id(t, task_id);
            const size_t n = t.sub_count.load(std::memory_order_relaxed);
            size_t kept = 0;
            for (size_t i = 0; i < n; i++) {
                const uint64_t e = t.subs[i].load(std::memory_order_relaxed);
                if (static_cast<int32_t>(static_cast<uint32_t>(e)) != task_id)
                    t.subs[kept++].store(e, std::memory_order_release);
            }
            for (size_t i = kept; i < n; i++)
                t.subs[i].store(0, std::memory_order_release);
            t.sub_count.store(kept, std::memory_order_release);
        });
        {
            std::lock_guard<std::mutex> lock(impl->mu);
            impl->hdl = nullptr;
            impl->user_data = nullptr;
            impl->in_use.store(false, std::memory_order_release);
        }
        r.free_slots.push_back(static_cast<uint32_t>(impl - task_slots()));
        // Under the table's lock, where init and exit read it.
        task->impl = nullptr;
    }
    tafe_host::urc_forget_task(task_id);
    return 0;
}

int tafe_task_send_event(tafe_task_t *task, tafe_event_t *event, int32_t dest_task_id) {
    task_impl *from = slot_of(task);
    // Held first: nothing of the event is read before it is known to be live.
    if (from == nullptr || event == nullptr || !tafe_host::event_hold(event))
        return -1;
    route to{nullptr, dest_task_id};
    if (dest_task_id == TAFE_DEST_SUBSCRIBER)
        to = find_subscriber(event->id);
    else if (dest_task_id > 0)
        to.slot = find_by_id(dest_task_id);
    return deliver(from->id.load(std::memory_order_relaxed), event, to.slot, to.task_id, false);
}

int tafe_task_send_ext_event(tafe_task_t *task, tafe_event_t *reply) {
    task_impl *from = slot_of(task);
    if (from == nullptr || reply == nullptr || !tafe_host::event_hold(reply))
        return -1;
    if (!reply->is_reply || reply->reply_to <= 0) {
        tafe_host::event_release(reply);
        return -1;
    }
    return deliver(from->id.load(std::memory_order_relaxed), reply, find_by_id(reply->reply_to),
                   reply->reply_to, true);
}

tafe_event_t *tafe_task_recv_event(tafe_task_t *task, tafe_rx_cond_t cond, const void *cond_data,
                                   size_t cond_len) {
    task_impl *impl = slot_of(task);
    if (impl == nullptr)
        return nullptr;
    std::unique_lock<std::mutex> lock(impl->mu);
    // A receiver that wakes after the task's exit finds another generation
    // (the slot may run a new task by then) and returns, as it would have.
    const uint32_t generation = impl->generation;
    for (;;) {
        if (impl->stopping || impl->generation != generation)
            return nullptr;
        for (tafe_event *prev = nullptr, *it = impl->head; it != nullptr;
             prev = it, it = it->next) {
            if (cond == nullptr || cond(it, cond_data, cond_len) != 0) {
                unlink(*impl, prev, it);
                lock.unlock();
                tafe_host::event_release(it);
                work_add(-1);
                return it;
            }
        }
        impl->receivers_waiting++;
        impl->recv_cv.wait(lock);
        impl->receivers_waiting--;
    }
}

int32_t tafe_task_id(const tafe_task_t *task) {
    task_impl *impl = slot_of(task);
    return impl != nullptr ? impl->id.load(std::memory_order_relaxed) : -1;
}

} // extern "C"

namespace {

// The running task of that identifier with its lock held, or an empty lock.
std::unique_lock<std::mutex> lock_running(int32_t task_id, task_impl **out) {
    task_impl *impl = task_id > 0 ? find_by_id(task_id) : nullptr;
    if (impl == nullptr)
        return {};
    std::unique_lock<std::mutex> lock(impl->mu);
    if (!impl->in_use.load(std::memory_order_relaxed) ||
        impl->id.load(std::memory_order_relaxed) != task_id)
        return {};
    *out = impl;
    return lock;
}

} // namespace

extern "C" {

int32_t tafe_host_task_entity_id(int32_t task_id) {
    task_impl *impl = nullptr;
    std::unique_lock<std::mutex> lock = lock_running(task_id, &impl);
    return lock.owns_lock() ? impl->entity_id : -1;
}

int tafe_host_task_running(int32_t task_id) {
    task_impl *impl = nullptr;
    std::unique_lock<std::mutex> lock = lock_running(task_id, &impl);
    return lock.owns_lock() && !impl->stopping ? 1 : 0;
}

size_t tafe_host_task_subscriptions(int32_t task_id, uint32_t *out, size_t max) {
    if (task_id <= 0)
        return 0;
    // The routing table keeps every task's subscriptions in the order made,
    // and drops a task's in the same change that drops its identifier.
    routing_table &r = routes();
    std::lock_guard<std::mutex> table_lock(r.mu);
    if (find_id_unlocked(r, task_id) == nullptr)
        return 0;
    size_t count = 0;
    const size_t n = r.sub_count.load(std::memory_order_relaxed);
    for (size_t i = 0; i < n; i++) {
        const uint64_t e = r.subs[i].load(std::memory_order_relaxed);
        if (static_cast<int32_t>(static_cast<uint32_t>(e)) != task_id)
            continue;
        if (out != nullptr && count < max)
            out[count] = static_cast<uint32_t>(e >> 32);
        count++;
    }
    return count;
}

int tafe_host_task_handler(int32_t task_id, tafe_task_hdl_t *hdl, void **user_data) {
    task_impl *impl = nullptr;
    std::unique_lock<std::mutex> lock = lock_running(task_id, &impl);
    if (!lock.owns_lock() || impl->hdl == nullptr)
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
    o.seq.fetch_add(1, std::memory_order_relaxed);
    o.fn.store(fn, std::memory_order_release);
    o.ctx.store(ctx, std::memory_order_release);
    o.seq.fetch_add(1, std::memory_order_release);
}

int tafe_host_wait_idle(int timeout_ms) {
    idle_counter &c = idle();
    c.waiters.fetch_add(1);
    bool done;
    {
        std::unique_lock<std::mutex> lock(c.mu);
        const auto limit = std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 0);
        done = c.cv.wait_for(lock, limit, [&] { return c.work.load() == 0; });
    }
    c.waiters.fetch_sub(1);
    return done ? 0 : -2;
}

} // extern "C"
