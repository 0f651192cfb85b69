// Events of the framework stand-in and the registry of live ones.  Every
// free goes through the registry first, so a double free or a wild pointer
// is counted and never touches memory that is not a live event.
#include <string.h>

#include <mutex>
#include <new>
#include <unordered_set>

#include "platform/tafe/tafe_host.h"
#include "platform/tafe/tafe_internal.h"

namespace {

struct event_registry {
    std::mutex mu;
    std::unordered_set<tafe_event_t *> live;
    long bad_frees = 0;
};

// Never destroyed: task threads may still free events while the process
// runs its static destructors.
event_registry &registry() {
    static event_registry *r = new event_registry;
    return *r;
}

} // namespace

namespace tafe_host {

bool event_hold(tafe_event_t *event) {
    event_registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mu);
    if (r.live.count(event) == 0 || event->held)
        return false;
    event->held = true;
    return true;
}

void event_release(tafe_event_t *event) {
    event_registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mu);
    event->held = false;
}

void event_free_held(tafe_event_t *event) {
    event_registry &r = registry();
    {
        std::lock_guard<std::mutex> lock(r.mu);
        r.live.erase(event);
    }
    delete event;
}

} // namespace tafe_host

extern "C" {

tafe_event_t *tafe_event_alloc(tafe_event_t *request) {
    auto *event = new (std::nothrow) tafe_event;
    if (event == nullptr)
        return nullptr;
    event_registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mu);
    if (request != nullptr) {
        // A reply is made from a request its caller owns; one that is freed
        // or still in the framework's hands has no sender to read safely.
        if (r.live.count(request) == 0 || request->held) {
            delete event;
            return nullptr;
        }
        event->is_reply = true;
        event->reply_to = request->sender;
        event->id = request->id;
    }
    try {
        r.live.insert(event);
    } catch (const std::bad_alloc &) {
        delete event;
        return nullptr;
    }
    return event;
}

void tafe_event_free(tafe_event_t *event) {
    if (event == nullptr)
        return;
    event_registry &r = registry();
    {
        std::lock_guard<std::mutex> lock(r.mu);
        if (r.live.count(event) == 0 || event->held) {
            r.bad_frees++;
            return;
        }
        r.live.erase(event);
    }
    delete event;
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
        event->data.clear();
        event->data.shrink_to_fit();
        return 0;
    }
    try {
        // Built aside first, so a failed copy leaves the earlier data.
        std::vector<unsigned char> copy(static_cast<const unsigned char *>(data),
                                        static_cast<const unsigned char *>(data) + len);
        event->data.swap(copy);
    } catch (const std::bad_alloc &) {
        return -1;
    } catch (const std::length_error &) {
        return -1;
    }
    return 0;
}

void *event_get_data(tafe_event_t *event, size_t *len) {
    if (event == nullptr || event->data.empty()) {
        if (len != nullptr)
            *len = 0;
        return nullptr;
    }
    if (len != nullptr)
        *len = event->data.size();
    return event->data.data();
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
    event_registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mu);
    return static_cast<long>(r.live.size());
}

long tafe_host_bad_frees(void) {
    event_registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mu);
    return r.bad_frees;
}

} // extern "C"
