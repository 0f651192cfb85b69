// Task 105: runs each AT command request on the backend and answers it;
// routes unsolicited lines to the code subscribers.
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "atcmd/atcmd_codec.h"
#include "atcmd/atcmd_wire.h"
#include "base/nwmngr_ids.h"
#include "platform/mdmngr/at_lines.h"
#include "platform/mdmngr/mdmngr_host.h"
#include "platform/mdmngr/mdmngr_log.h"
#include "platform/mdmngr/modem_tap.h"
#include "platform/tafe/tafe_host.h"

namespace mdmngr {

namespace {

// The host call is taken to have given the whole list only when it returns less than the room
// offered. A count equal to the room may be a cut list, so the buffer doubles and the call is
// repeated: exactly 32 subscriptions take a second call with room for 64.
std::vector<tafe_urc_subscription_t> current_subscriptions() {
    std::vector<tafe_urc_subscription_t> subs(32);
    for (;;) {
        size_t n = tafe_host_urc_subscriptions(subs.data(), subs.size());
        if (n < subs.size()) {
            subs.resize(n);
            return subs;
        }
        subs.resize(subs.size() * 2);
    }
}

// The prefix field may fill its array without a closing zero, so strnlen bounds the read. An empty
// prefix matches nothing here; as a plain prefix test it would match every line.
bool subscription_matches(const tafe_urc_subscription_t &sub, std::string_view line) {
    std::string_view prefix(sub.prefix, strnlen(sub.prefix, sizeof sub.prefix));
    return !prefix.empty() && at_starts_with(line, prefix);
}

// Joins the two sources of codes, the backend's sink calls and the lines inside command responses,
// into one delivery path. The task's handler runs commands outside deliver_mu and takes it only to
// hand lines on, so a slow command does not hold up codes arriving meanwhile.
class Host final : public ModemBackend::LineSink {
  public:
    std::mutex life_mu; // start and stop
    // Held for each delivery, which looks at running first.  The stop sets
    // running without it: a delivery may be waiting for room in a queue.
    std::mutex deliver_mu;
    std::atomic<bool> running{false};
    tafe_task_t task{};
    ModemBackend *backend = nullptr;
    ModemTap *tap = nullptr; // set only while not running
    // Number of the last line that had a subscriber. The copies of one line sent to several tasks
    // carry the same number, and a start sets it back to 0, so the first code after a start is 1.
    uint32_t seq = 0;
    std::atomic<uint64_t> sent{0}, dropped{0};
    // Codes dropped in the run going on now, by task: a run of drops is
    // logged where it starts and where it ends.
    std::map<int32_t, uint64_t> dropping;

    // Asks for the subscriptions afresh on each call, so a new one counts from the next line on.
    // The mode plays no part here, and deliver_mu is not taken, so a waiting delivery does not
    // block the question.
    bool is_code(std::string_view line) override {
        for (const auto &sub : current_subscriptions())
            if (subscription_matches(sub, line))
                return true;
        return false;
    }

    // A line that comes while the task is not running is discarded without being counted as
    // dropped.
    void on_code(std::string_view line) override {
        std::lock_guard lock(deliver_mu);
        if (running)
            deliver_unsolicited(line);
    }

    // deliver_mu held.
    int deliver_unsolicited(std::string_view line) {
        if (tap != nullptr)
            tap->on_unsolicited(line);
        return deliver(line, true);
    }

    // Sends line to every subscription it matches (mode 4 only, for a line
    // inside a response); the number of events sent.  deliver_mu held.
    int deliver(std::string_view line, bool unsolicited) {
        // The targets are settled before a number is taken, so a line nobody subscribed to leaves
        // no gap in seq.
        std::vector<tafe_urc_subscription_t> targets;
        for (const auto &sub : current_subscriptions())
            if (subscription_matches(sub, line) && (unsolicited || sub.mode == 4))
                targets.push_back(sub);
        if (targets.empty())
            return 0;
        const uint32_t number = ++seq;
        if (line.size() > ATCMD_URC_TEXT_MAX - 1)
            __android_log_print(kLogError, kLogTag, "code cut to %zu characters",
                                ATCMD_URC_TEXT_MAX - 1);
        atcmd_urc_t code;
        int delivered = 0;
        for (const auto &sub : targets) {
            // Encoded again for each target because the record carries that subscription's mode;
            // text and number stay the same.
            const size_t len =
                nwmngr_encode_urc(code, line, static_cast<uint32_t>(sub.mode), number);
            tafe_event_t *ev = tafe_event_alloc(nullptr);
            if (ev == nullptr) {
                __android_log_print(kLogError, kLogTag, "no event for a code to task %d",
                                    sub.task_id);
                ++dropped;
                // One failed allocation costs this subscriber its copy; the remaining targets are
                // still tried.
                continue;
            }
            event_set_id(ev, sub.event_id);
            // If the data cannot be set, the send is skipped and -1 takes the same path as a
            // failed send. On a negative result the event is still owned here and must be freed;
            // after a successful send it must not be touched.
            const int rc = event_set_data(ev, &code, len) != 0
                               ? -1
                               : tafe_task_send_event(&task, ev, sub.task_id);
            if (rc < 0)
                tafe_event_free(ev);
            count_delivery(sub.task_id, rc);
            delivered += rc == 0 ? 1 : 0;
        }
        return delivered;
    }

    // deliver_mu held.
    void count_delivery(int32_t task_id, int rc) {
        if (rc == -2) {
            ++dropped;
            if (dropping[task_id]++ == 0)
                __android_log_print(kLogError, kLogTag,
                                    "codes to task %d dropped: its queue is full while it waits",
                                    task_id);
            return;
        }
        if (rc < 0) {
            ++dropped;
            __android_log_print(kLogError, kLogTag, "code not delivered to task %d", task_id);
            return;
        }
        ++sent;
        if (auto run = dropping.find(task_id); run != dropping.end()) {
            __android_log_print(kLogWarn, kLogTag,
                                "codes to task %d go through again; dropped meanwhile: %llu",
                                task_id, static_cast<unsigned long long>(run->second));
            dropping.erase(run);
        }
    }
};

// The one instance behind all the mdmngr_host_ functions. Where both mutexes are needed, life_mu
// is taken before deliver_mu.
Host g_host;

// Whether a request record's command may go to the modem: terminated inside
// its field, not empty, and one command line (no "\r" or other control
// character that would make the modem run something else).
bool command_acceptable(const atcmd_req_t &req) {
    const std::optional<std::string_view> cmd = nwmngr_request_cmd(req);
    if (!cmd || cmd->empty())
        return false;
    for (const char ch : *cmd) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and the
        // test below would refuse them as control characters.
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

// Intermediate lines, each followed by "\r\n", cut to what data holds with
// its zero.
std::string answer_text(const std::vector<std::string> &lines) {
    // One byte is kept back for the closing zero. Text that fits exactly stays whole; the cut may
    // fall inside a line or between its "\r" and "\n", and later lines are left out.
    const size_t room = sizeof(atcmd_rsp_t::data) - 1;
    std::string text;
    for (const auto &line : lines) {
        text += line;
        text += "\r\n";
        if (text.size() > room) {
            text.resize(room);
            __android_log_print(kLogError, kLogTag, "response cut to %zu characters", room);
            break;
        }
    }
    return text;
}

// The request stays the caller's to free. The reply is freed here only when it could not be sent.
// A failure is logged and not reported to the caller, so the requester then simply hears nothing.
void answer(tafe_task_t *task, tafe_event_t *request, const atcmd_rsp_t &rsp) {
    tafe_event_t *reply = tafe_event_alloc(request);
    if (reply == nullptr) {
        __android_log_print(kLogError, kLogTag, "no event for the answer");
        return;
    }
    event_set_id(reply, EVENT_MDMNGR_ATCMD_RSP);
    if (event_set_data(reply, &rsp, sizeof rsp) != 0 || tafe_task_send_ext_event(task, reply) < 0) {
        __android_log_print(kLogError, kLogTag, "answer not delivered to task %d",
                            tafe_event_sender(request));
        tafe_event_free(reply);
    }
}

void handle_request(tafe_task_t *task, tafe_event_t *request) {
    size_t len = 0;
    const void *data = event_get_data(request, &len);
    // Decoded before the length is checked because a refusal also has to carry the request's
    // priv_data, by which the answer is given back.
    const atcmd_req_t req = nwmngr_request_from_payload(data, len);
    if (data == nullptr || len != sizeof req) {
        __android_log_print(kLogError, kLogTag, "AT request of %zu bytes from task %d, want %zu",
                            len, tafe_event_sender(request), sizeof req);
        answer(task, request, nwmngr_encode_answer(req.priv_data, 1, {}));
        return;
    }
    if (!command_acceptable(req)) {
        __android_log_print(kLogError, kLogTag, "AT request from task %d holds no usable command",
                            tafe_event_sender(request));
        answer(task, request, nwmngr_encode_answer(req.priv_data, 1, {}));
        return;
    }
    if (g_host.tap != nullptr)
        g_host.tap->on_command(req.cmd);
    // Blocks the task's thread until the command ends, so requests are run one after another.
    // deliver_mu is not held here, which lets codes through during a long command.
    AtOutcome out = g_host.backend->execute(req.cmd);
    // Comes before the test of answered, so the tap also sees commands that end without an answer.
    if (g_host.tap != nullptr) {
        std::lock_guard lock(g_host.deliver_mu);
        g_host.tap->on_outcome(req.cmd, out);
    }
    // No event goes back at all in this case; the requester has to rely on its own timeout.
    if (!out.answered) {
        __android_log_print(kLogDebug, kLogTag, "%s: no answer", req.cmd);
        return;
    }
    __android_log_print(kLogDebug, kLogTag, "%s: %s", req.cmd,
                        out.timed_out            ? "timed out"
                        : out.final_line.empty() ? "the device has gone"
                                                 : out.final_line.c_str());
    {
        // running is looked at again because a stop may have come during execute. Mode 4
        // subscribers get the response's lines before the requester gets the answer. The call goes
        // straight to deliver, so the tap does not see these lines a second time as unsolicited.
        std::lock_guard lock(g_host.deliver_mu);
        if (g_host.running)
            for (const auto &line : out.lines)
                g_host.deliver(line, false);
    }
    // A timeout or an error gives result 1 and still passes on the intermediate lines collected so
    // far.
    answer(task, request,
           nwmngr_encode_answer(req.priv_data, out.ok ? 0 : 1, answer_text(out.lines)));
}

// Owns the event and frees it on both branches, so nothing called from here may free or keep it.
int mdmngr_task_hdl(tafe_task_t *task, tafe_event_t *event, void *) {
    if (event_get_id(event) == EVENT_MDMNGR_ATCMD_REQ)
        handle_request(task, event);
    else
        __android_log_print(kLogError, kLogTag, "event %u is not an AT request",
                            event_get_id(event));
    tafe_event_free(event);
    return 0;
}

} // namespace

int mdmngr_host_start(ModemBackend &backend) {
    std::lock_guard life(g_host.life_mu);
    if (g_host.running)
        return -1;
    g_host.task = tafe_task_t{};
    if (tafe_task_init(&g_host.task, 0, TASK_ID_MDMNGR) != 0)
        return -1;
    // The task is already initialised at this point, so it has to be exited before the start can
    // be reported as failed.
    if (g_host.task.set_hdl == nullptr) {
        tafe_task_exit(&g_host.task);
        return -1;
    }
    tafe_task_subscribe_event(&g_host.task, EVENT_MDMNGR_ATCMD_REQ);
    backend.set_interrupted(false);
    {
        // The state is complete and running is set before the backend gets its sink: attach may
        // bring codes from another thread at once, and on_code discards them while running is
        // false. The handler is set last, since it uses backend.
        std::lock_guard lock(g_host.deliver_mu);
        g_host.backend = &backend;
        g_host.seq = 0;
        g_host.sent = 0;
        g_host.dropped = 0;
        g_host.dropping.clear();
        g_host.running = true;
    }
    backend.attach(&g_host);
    g_host.task.set_hdl(&g_host.task, mdmngr_task_hdl, nullptr);
    return 0;
}

void mdmngr_host_stop() {
    std::lock_guard life(g_host.life_mu);
    if (!g_host.running)
        return;
    g_host.running = false;
    // The task's exit also ends a code's send that waits for room in a full
    // queue, since codes are sent from the task; no code is sent after it.
    ModemBackend *backend = g_host.backend;
    // Ends a command that is still waiting in execute, which would otherwise keep the task's
    // thread busy during the exit. The flag is cleared again below so the backend can be used for
    // another start.
    backend->set_interrupted(true);
    tafe_task_exit(&g_host.task);
    backend->attach(nullptr);
    backend->set_interrupted(false);
    // Cleared only after the task's exit, because handle_request uses the pointer without a lock.
    g_host.backend = nullptr;
    if (g_host.dropped > 0)
        __android_log_print(kLogWarn, kLogTag, "codes sent: %llu, dropped: %llu",
                            static_cast<unsigned long long>(g_host.sent.load()),
                            static_cast<unsigned long long>(g_host.dropped.load()));
}

bool mdmngr_host_running() {
    return g_host.running;
}

// The two counters are read one after the other, so a delivery in between may show in just one of
// them. They keep their values after a stop, until the next start.
CodeCounts mdmngr_host_code_counts() {
    return {g_host.sent.load(), g_host.dropped.load()};
}

// Gives the number of events sent, 0 when no subscription took the line, and -1 when the task is
// not running. May wait as long as a delivery does.
int mdmngr_host_inject_urc(std::string_view line) {
    std::lock_guard lock(g_host.deliver_mu);
    if (!g_host.running)
        return -1;
    return g_host.deliver_unsolicited(line);
}

int mdmngr_host_set_tap(ModemTap *tap) {
    // Holding life_mu keeps a start from slipping in between the test and the change of tap.
    std::lock_guard life(g_host.life_mu);
    if (g_host.running)
        return -1;
    std::lock_guard lock(g_host.deliver_mu);
    g_host.tap = tap;
    return 0;
}

} // namespace mdmngr
