// The AT manager's code subscriptions.  The stand-in only records them; the
// modem manager stand-in reads them back and delivers the codes itself.
#include <string.h>

#include <mutex>
#include <new>
#include <vector>

#include "platform/tafe/tafe_host.h"
#include "platform/tafe/tafe_internal.h"

namespace {

struct urc_table {
    std::mutex mu;
    std::vector<tafe_urc_subscription_t> subs;
};

// Never destroyed: a task that a host leaves running past main may still
// forget its codes while the process runs its static destructors.
// Constant-initialised, so no caller can come before it.
union urc_storage {
    urc_table table;
    constexpr urc_storage() : table{} {}
    ~urc_storage() {}
};
constinit urc_storage urc_store;

urc_table &urcs() {
    return urc_store.table;
}

constexpr size_t kPrefixMax = sizeof(tafe_urc_subscription_t{}.prefix) - 1;

} // namespace

namespace tafe_host {

void urc_forget_task(int32_t task_id) {
    urc_table &t = urcs();
    std::lock_guard<std::mutex> lock(t.mu);
    std::erase_if(t.subs,
                  [task_id](const tafe_urc_subscription_t &s) { return s.task_id == task_id; });
}

} // namespace tafe_host

extern "C" {

int tafe_atmngr_subscribe_urc(tafe_task_t *task, const char *prefix, uint32_t event_id, int mode) {
    if (prefix == nullptr ||
        (mode != TAFE_URC_MODE_UNSOLICITED && mode != TAFE_URC_MODE_ALSO_IN_RESPONSE))
        return -1;
    const size_t len = strnlen(prefix, kPrefixMax + 1);
    if (len == 0 || len > kPrefixMax)
        return -1;
    const int32_t task_id = tafe_task_id(task);
    if (task_id < 0)
        return -1;

    tafe_urc_subscription_t sub{};
    sub.task_id = task_id;
    sub.event_id = event_id;
    sub.mode = mode;
    memcpy(sub.prefix, prefix, len);

    urc_table &t = urcs();
    std::lock_guard<std::mutex> lock(t.mu);
    // The same code for the same task and event is one subscription; the
    // later call sets its mode.
    for (tafe_urc_subscription_t &s : t.subs) {
        if (s.task_id == task_id && s.event_id == event_id && strcmp(s.prefix, sub.prefix) == 0) {
            s.mode = mode;
            return 0;
        }
    }
    try {
        t.subs.push_back(sub);
    } catch (const std::bad_alloc &) {
        return -1;
    }
    return 0;
}

size_t tafe_host_urc_subscriptions(tafe_urc_subscription_t *out, size_t max) {
    urc_table &t = urcs();
    std::lock_guard<std::mutex> lock(t.mu);
    for (size_t i = 0; out != nullptr && i < max && i < t.subs.size(); i++)
        out[i] = t.subs[i];
    return t.subs.size();
}

void tafe_host_urc_clear(void) {
    urc_table &t = urcs();
    std::lock_guard<std::mutex> lock(t.mu);
    t.subs.clear();
}

} // extern "C"
