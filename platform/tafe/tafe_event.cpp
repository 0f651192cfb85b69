// Events of the framework stand-in.  They come from a pool reserved once:
// an event is a slot of it, so telling a live event from a double free or a
// wild pointer is a range check and one atomic word, with no lock and no
// registry; a slot is never given back to the system, so reading that word
// through a stale pointer is always safe.  Only when the pool is used up do
// events come from the heap, kept in a locked set for the same checks.
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include <mutex>
#include <new>
#include <unordered_set>

#include "platform/tafe/tafe_host.h"
#include "platform/tafe/tafe_internal.h"

#if defined(__SANITIZE_ADDRESS__)
#define TAFE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAFE_ASAN 1
#endif
#endif
#ifdef TAFE_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using tafe_host::kEventFree;
using tafe_host::kEventHeld;
using tafe_host::kEventLive;

constexpr uint32_t kPoolSlots = 16384;
constexpr size_t kPoolBytes = size_t{kPoolSlots} * sizeof(tafe_event);

struct event_pool {
    unsigned char *base = nullptr; /* null when the reservation failed */
    /* The free list: (tag << 32) | (slot + 1), 0 when empty; the tag, bumped
     * by every change, keeps a stale head from being taken twice. */
    std::atomic<uint64_t> free_head{0};
    std::atomic<uint32_t> fresh{0}; /* slots from here on were never used */

    std::atomic<long> live{0};
    std::atomic<long> bad_frees{0};

    std::mutex heap_mu; /* events made from the heap */
    std::unordered_set<tafe_event *> heap_events;
    std::atomic<bool> heap_used{false};
};

event_pool *make_pool() {
    auto *p = new event_pool;
    // Reserved, not committed: a page costs memory once a slot on it is used.
    void *m = mmap(nullptr, kPoolBytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (m != MAP_FAILED) {
        p->base = static_cast<unsigned char *>(m);
#ifdef TAFE_ASAN
        // Heap blocks of live events are found through their slots.
        __lsan_register_root_region(m, kPoolBytes);
#endif
    }
    return p;
}

// Made as the library is loaded, before anyone can call it, so reaching it
// costs no check; never destroyed: task threads may still free events while
// the process runs its static destructors.
event_pool &g_pool = *make_pool();

inline event_pool &pool() {
    return g_pool;
}

tafe_event *slot_at(const event_pool &p, uint32_t index) {
    return reinterpret_cast<tafe_event *>(p.base + size_t{index} * sizeof(tafe_event));
}

// The slot that pointer is, or null when it points anywhere else.
[[gnu::always_inline]] inline tafe_event *pool_slot(const event_pool &p, const void *pointer) {
    const uintptr_t offset =
        reinterpret_cast<uintptr_t>(pointer) - reinterpret_cast<uintptr_t>(p.base);
    if (p.base == nullptr || offset >= kPoolBytes || offset % sizeof(tafe_event) != 0)
        return nullptr;
    return reinterpret_cast<tafe_event *>(const_cast<void *>(pointer));
}

// One of the events made from the heap, or null.
tafe_event *known_heap_event(event_pool &p, const void *pointer) {
    std::lock_guard<std::mutex> lock(p.heap_mu);
    auto it = p.heap_events.find(static_cast<tafe_event *>(const_cast<void *>(pointer)));
    return it != p.heap_events.end() ? *it : nullptr;
}

// The event that pointer names, live or not, or null when it is none of ours.
[[gnu::always_inline]] inline tafe_event *known_event(event_pool &p, const void *pointer) {
    if (tafe_event *slot = pool_slot(p, pointer))
        return slot;
    return p.heap_used.load(std::memory_order_acquire) ? known_heap_event(p, pointer) : nullptr;
}

// What a free slot hides from the address sanitizer: everything but the
// two words that the checks and the free list read.
void hide_free_slot([[maybe_unused]] tafe_event *slot) {
#ifdef TAFE_ASAN
    ASAN_POISON_MEMORY_REGION(&slot->id, sizeof(tafe_event) - offsetof(tafe_event, id));
#endif
}

void show_slot([[maybe_unused]] tafe_event *slot) {
#ifdef TAFE_ASAN
    ASAN_UNPOISON_MEMORY_REGION(&slot->id, sizeof(tafe_event) - offsetof(tafe_event, id));
#endif
}

tafe_event *pop_free(event_pool &p) {
    uint64_t head = p.free_head.load(std::memory_order_acquire);
    for (;;) {
        const uint32_t index1 = static_cast<uint32_t>(head);
        if (index1 == 0)
            return nullptr;
        tafe_event *slot = slot_at(p, index1 - 1);
        const uint64_t next =
            ((head >> 32) + 1) << 32 | slot->free_next.load(std::memory_order_relaxed);
        if (p.free_head.compare_exchange_weak(head, next, std::memory_order_acquire,
                                              std::memory_order_acquire))
            return slot;
    }
}

void push_free(event_pool &p, tafe_event *slot) {
    const uint32_t index1 =
        static_cast<uint32_t>((reinterpret_cast<unsigned char *>(slot) - p.base) /
                              sizeof(tafe_event)) +
        1;
    uint64_t head = p.free_head.load(std::memory_order_relaxed);
    for (;;) {
        slot->free_next.store(static_cast<uint32_t>(head), std::memory_order_relaxed);
        const uint64_t next = ((head >> 32) + 1) << 32 | index1;
        if (p.free_head.compare_exchange_weak(head, next, std::memory_order_release,
                                              std::memory_order_relaxed))
            return;
    }
}

tafe_event *take_fresh(event_pool &p) {
    if (p.base == nullptr || p.fresh.load(std::memory_order_relaxed) >= kPoolSlots)
        return nullptr;
    const uint32_t index = p.fresh.fetch_add(1, std::memory_order_relaxed);
    if (index >= kPoolSlots)
        return nullptr;
    return new (slot_at(p, index)) tafe_event;
}

// A slot for a new event: a freed one first, while its memory is warm.  Under
// the address sanitizer unused slots go first, so a freed event's memory
// stays poisoned as long as possible and a late use of it is reported.
tafe_event *take_slot(event_pool &p) {
#ifdef TAFE_ASAN
    tafe_event *slot = take_fresh(p);
    if (slot == nullptr)
        slot = pop_free(p);
#else
    tafe_event *slot = pop_free(p);
    if (slot == nullptr)
        slot = take_fresh(p);
#endif
    if (slot != nullptr)
        show_slot(slot);
    return slot;
}

tafe_event *heap_event(event_pool &p) {
    auto *event = new (std::nothrow) tafe_event;
    if (event == nullptr)
        return nullptr;
    event->from_heap = true;
    std::lock_guard<std::mutex> lock(p.heap_mu);
    try {
        p.heap_events.insert(event);
    } catch (const std::bad_alloc &) {
        delete event;
        return nullptr;
    }
    p.heap_used.store(true, std::memory_order_release);
    return event;
}

void drop_data(tafe_event *event) {
    if (event->data != nullptr && event->data != event->inline_data)
        free(event->data);
    event->data = nullptr;
    event->len = 0;
}

// The last step of every free: the state is already free.
void dispose(event_pool &p, tafe_event *event) {
    drop_data(event);
    p.live.fetch_sub(1, std::memory_order_relaxed);
    if (event->from_heap) {
        {
            std::lock_guard<std::mutex> lock(p.heap_mu);
            p.heap_events.erase(event);
        }
        delete event;
        return;
    }
    hide_free_slot(event);
    push_free(p, event);
}

} // namespace

namespace tafe_host {

bool event_hold(tafe_event_t *event) {
    tafe_event *e = known_event(pool(), event);
    uint32_t expected = kEventLive;
    return e != nullptr &&
           e->state.compare_exchange_strong(expected, kEventHeld, std::memory_order_acq_rel);
}

void event_release(tafe_event_t *event) {
    event->state.store(kEventLive, std::memory_order_release);
}

void event_free_held(tafe_event_t *event) {
    event->state.store(kEventFree, std::memory_order_release);
    dispose(pool(), event);
}

} // namespace tafe_host

extern "C" {

tafe_event_t *tafe_event_alloc(tafe_event_t *request) {
    event_pool &p = pool();
    int32_t reply_to = -1;
    uint32_t id = 0;
    if (request != nullptr) {
        // A reply is made from a request its caller owns; one that is freed
        // or still in the framework's hands has no sender to read safely.
        tafe_event *r = known_event(p, request);
        if (r == nullptr || r->state.load(std::memory_order_acquire) != kEventLive)
            return nullptr;
        reply_to = r->sender;
        id = r->id;
    }
    tafe_event *event = take_slot(p);
    if (event == nullptr)
        event = heap_event(p);
    if (event == nullptr)
        return nullptr;
    event->id = id;
    event->sender = -1;
    event->reply_to = reply_to;
    event->is_reply = request != nullptr;
    event->next = nullptr;
    p.live.fetch_add(1, std::memory_order_relaxed);
    event->state.store(kEventLive, std::memory_order_release);
    return event;
}

void tafe_event_free(tafe_event_t *event) {
    if (event == nullptr)
        return;
    event_pool &p = pool();
    tafe_event *e = known_event(p, event);
    uint32_t expected = kEventLive;
    if (e == nullptr ||
        !e->state.compare_exchange_strong(expected, kEventFree, std::memory_order_acq_rel)) {
        p.bad_frees.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    dispose(p, e);
}

void event_set_id(tafe_event_t *event, uint32_t id) {
    if (event != nullptr)
        event->id = id;
}

uint32_t event_get_id(tafe_event_t *event) {
    return event != nullptr ? event->id : 0;
}

int event_set_data(tafe_event_t *event, const void *data, size_t len) {
    if (event == nullptr)
        return -1;
    if (data == nullptr || len == 0) {
        drop_data(event);
        return 0;
    }
    // Copied before the old data goes, so data may point into it and a
    // failed allocation leaves the earlier data.
    unsigned char *to = event->inline_data;
    if (len > sizeof event->inline_data) {
        to = static_cast<unsigned char *>(malloc(len));
        if (to == nullptr)
            return -1;
    }
    memmove(to, data, len);
    if (event->data != nullptr && event->data != event->inline_data && event->data != to)
        free(event->data);
    event->data = to;
    event->len = len;
    return 0;
}

void *event_get_data(tafe_event_t *event, size_t *len) {
    if (event == nullptr || event->len == 0) {
        if (len != nullptr)
            *len = 0;
        return nullptr;
    }
    if (len != nullptr)
        *len = event->len;
    return event->data;
}

int rx_cond_event_id(tafe_event_t *event, const void *cond_data, size_t cond_len) {
    if (event == nullptr || cond_data == nullptr || cond_len != sizeof(uint32_t))
        return 0;
    uint32_t id;
    memcpy(&id, cond_data, sizeof id);
    return event->id == id;
}

int32_t tafe_event_sender(tafe_event_t *event) {
    return event != nullptr ? event->sender : -1;
}

int tafe_event_is_reply(tafe_event_t *event) {
    return event != nullptr && event->is_reply ? 1 : 0;
}

long tafe_host_live_events(void) {
    return pool().live.load(std::memory_order_relaxed);
}

long tafe_host_bad_frees(void) {
    return pool().bad_frees.load(std::memory_order_relaxed);
}

} // extern "C"
