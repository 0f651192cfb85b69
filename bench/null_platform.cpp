#include "bench/null_platform.h"

#include <string.h>

#include "atcmd/atcmd_wire.h"
#include "base/nwmngr_ids.h"
#include "base/tafe.h"
#include "platform/cutils/property_host.h"

struct tafe_event {
    bool used;
    uint32_t id;
    int32_t sender;
    size_t len;
    const unsigned char *data; // buf, or the answer's bytes
    alignas(16) unsigned char buf[sizeof(atcmd_rsp_t) + 64];
};

namespace {

constexpr size_t kEvents = 8;
tafe_event g_events[kEvents];
long g_live = 0;

const void *g_answer = nullptr;
size_t g_answer_len = 0;
tafe_event *g_pending = nullptr; // the answer to the last request

constexpr size_t kProperties = 8;
struct property {
    char key[64];
    char value[PROPERTY_VALUE_MAX];
};
property g_properties[kProperties];

} // namespace

namespace null_platform {

void set_answer(const void *data, size_t len) {
    g_answer = data;
    g_answer_len = len;
}

long live_events() {
    return g_live;
}

} // namespace null_platform

extern "C" {

int android_log_prio[10] = {7, 6, 5, 5, 4, 4, 4, 4, 3, 2};
const char *android_log_tag[2] = {"KEL", "KEL_EXT"};
pid_t kel_pid = 0;

int __android_log_print(int, const char *, const char *, ...) {
    return 0;
}

int property_set(const char *key, const char *value) {
    property *empty = nullptr;
    for (property &p : g_properties) {
        if (strcmp(p.key, key) == 0) {
            // A matching key wins over a free slot found earlier, so a key never takes two slots.
            empty = &p;
            break;
        }
        if (p.key[0] == '\0' && empty == nullptr)
            empty = &p;
    }
    // Fails with the table unchanged when all eight slots hold other keys, or when key or value
    // would not fit with its terminating zero.
    if (empty == nullptr || strlen(key) >= sizeof empty->key ||
        (value != nullptr && strlen(value) >= sizeof empty->value))
        return -1;
    strcpy(empty->key, key);
    strcpy(empty->value, value != nullptr ? value : "");
    return 0;
}

int property_get(const char *key, char *value, const char *default_value) {
    for (const property &p : g_properties) {
        // A property set to the empty string keeps its slot but reads as unset, so the caller gets
        // the default.
        if (p.value[0] != '\0' && strcmp(p.key, key) == 0) {
            strcpy(value, p.value);
            return static_cast<int>(strlen(value));
        }
    }
    const char *d = default_value != nullptr ? default_value : "";
    strcpy(value, d);
    return static_cast<int>(strlen(value));
}

tafe_event_t *tafe_event_alloc(tafe_event_t *request) {
    for (tafe_event &e : g_events) {
        if (!e.used) {
            e.used = true;
            // Only the id is taken over from the request. The bytes in buf stay from the slot's
            // last use, hidden by the zero length.
            e.id = request != nullptr ? request->id : 0;
            e.sender = -1;
            e.len = 0;
            e.data = nullptr;
            g_live++;
            return &e;
        }
    }
    return nullptr;
}

void tafe_event_free(tafe_event_t *event) {
    // The used check keeps a second free of the same slot from lowering g_live twice.
    if (event != nullptr && event->used) {
        event->used = false;
        g_live--;
    }
}

void event_set_id(tafe_event_t *event, uint32_t id) {
    event->id = id;
}

uint32_t event_get_id(tafe_event_t *event) {
    return event->id;
}

int event_set_data(tafe_event_t *event, const void *data, size_t len) {
    if (len > sizeof event->buf)
        return -1;
    memcpy(event->buf, data, len);
    event->data = event->buf;
    event->len = len;
    return 0;
}

void *event_get_data(tafe_event_t *event, size_t *len) {
    if (len != nullptr)
        *len = event->len;
    // An event without payload gives null whatever data points at, as does an answer set with
    // length 0.
    return event->len != 0 ? const_cast<unsigned char *>(event->data) : nullptr;
}

int tafe_task_send_event(tafe_task_t *, tafe_event_t *event, int32_t) {
    if (event->id == EVENT_MDMNGR_ATCMD_REQ && g_pending == nullptr) {
        // The answer takes its slot before the request gives its own back, so a request needs two
        // slots for a moment.
        g_pending = tafe_event_alloc(nullptr);
        if (g_pending != nullptr) {
            g_pending->id = EVENT_MDMNGR_ATCMD_RSP;
            g_pending->data = static_cast<const unsigned char *>(g_answer);
            g_pending->len = g_answer_len;
        }
    }
    tafe_event_free(event);
    return 0;
}

int tafe_task_send_ext_event(tafe_task_t *, tafe_event_t *reply) {
    tafe_event_free(reply);
    return 0;
}

tafe_event_t *tafe_task_recv_event(tafe_task_t *, tafe_rx_cond_t, const void *, size_t) {
    // The receive condition is not consulted, and with nothing pending the caller gets null at
    // once instead of waiting.
    tafe_event *e = g_pending;
    g_pending = nullptr;
    return e;
}

int rx_cond_event_id(tafe_event_t *event, const void *cond_data, size_t cond_len) {
    uint32_t id = 0;
    if (cond_len == sizeof id)
        memcpy(&id, cond_data, sizeof id);
    return event->id == id;
}

int tafe_atmngr_subscribe_urc(tafe_task_t *, const char *, uint32_t, int) {
    return 0;
}

} // extern "C"
