// Events of the framework stand-in.  Every event that is live or held is in
// one registry, so a free or a send of anything else (a double free, a
// wild pointer) is told from an event without reading through the pointer.
#include <string.h>

#include <mutex>
#include <new>
#include <unordered_set>

#include "platform/tafe/tafe_host.h"
#include "platform/tafe/tafe_internal.h"

namespace {

struct event_registry {
    std::mutex mu;
    std::unordered_set<const tafe_event *> events;
    long bad_frees = 0;
};

// Never destroyed: task threads may still free events while the process
// runs its static destructors.
union registry_storage {
    event_registry registry;
    registry_storage() : registry() {}
    ~registry_storage() {}
};
registry_storage storage;
event_registry &registry = storage.registry;

bool known(const tafe_event *event) {
    return registry.events.count(event) != 0;
}

// Out of the registry, then deleted; the registry's lock held on entry.
void forget_and_delete(std::unique_lock<std::mutex> &lock, tafe_event *event) {
    registry.events.erase(event);
    lock.unlock();
    delete event;
}

} // namespace

namespace tafe_host {

bool event_hold(tafe_event_t *event) {
    std::lock_guard<std::mutex> lock(registry.mu);
    if (!known(event) || event->held)
        return false;
    event->held = true;
    return true;
}

void event_release(tafe_event_t *event) {
    std::lock_guard<std::mutex> lock(registry.mu);
    event->held = false;
}

void event_free_held(tafe_event_t *event) {
    std::unique_lock<std::mutex> lock(registry.mu);
    forget_and_delete(lock, event);
}

} // namespace tafe_host

extern "C" {

tafe_event_t *tafe_event_alloc(tafe_event_t *request) {
    auto *event = new (std::nothrow) tafe_event;
    if (event == nullptr)
        return nullptr;
    std::unique_lock<std::mutex> lock(registry.mu);
    if (request != nullptr) {
        // A reply is made from a request its caller owns; one that is freed
        // or in the framework's hands has no sender to read.
        if (!known(request) || request->held) {
            lock.unlock();
            delete event;
            return nullptr;
        }
        event->reply_to = request->sender;
        event->id = request->id;
        event->is_reply = true;
    }
    try {
        registry.events.insert(event);
    } catch (const std::bad_alloc &) {
        lock.unlock();
        delete event;
        return nullptr;
    }
    return event;
}

void tafe_event_free(tafe_event_t *event) {
    if (event == nullptr)
        return;
    std::unique_lock<std::mutex> lock(registry.mu);
    if (!known(event) || event->held) {
        registry.bad_frees++;
        return;
    }
    forget_and_delete(lock, event);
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
        std::vector<unsigned char>().swap(event->data);
        return 0;
    }
    // Copied before the old data goes, so data may point into it and a
    // failed allocation leaves the earlier data.
    try {
        const auto *from = static_cast<const unsigned char *>(data);
        std::vector<unsigned char> copy(from, from + len);
        event->data.swap(copy);
    } catch (const std::bad_alloc &) {
        return -1;
    }
    return 0;
}

void *event_get_data(tafe_event_t *event, size_t *len) {
    const bool empty = event == nullptr || event->data.empty();
    if (len != nullptr)
        *len = empty ? 0 : event->data.size();
    return empty ? nullptr : event->data.data();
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
    std::lock_guard<std::mutex> lock(registry.mu);
    return static_cast<long>(registry.events.size());
}

long tafe_host_bad_frees(void) {
    std::lock_guard<std::mutex> lock(registry.mu);
    return registry.bad_frees;
}

} // extern "C"
