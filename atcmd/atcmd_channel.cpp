/*
 * AT commands to the modem manager (task 105).  The blocking form waits on
 * the caller's own queue for the first event 102, so a task that uses it
 * sends nothing else that could be answered meanwhile.
 */
#include "atcmd/atcmd_channel.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "atcmd/at_split.h"
#include "atcmd/atcmd_wire.h"
#include "base/nwmngr_ids.h"
#include "base/nwmngr_log.h"

namespace {

constexpr int32_t kOk = 0;
constexpr int32_t kAnswerError = -1;
constexpr int32_t kNoAnswer = -2;

atcmd_req_t make_request(const char *cmd, uint64_t priv_data) {
    atcmd_req_t req{};
    req.priv_data = priv_data;
    req.req_type = ATCMD_REQ_TYPE;
    /* A longer command goes out cut after its 510th character. */
    snprintf(req.cmd, ATCMD_CMD_MAX_CHARS + 1, "%s", cmd);
    return req;
}

/* An event 101 holding req, or null (nothing left allocated). */
tafe_event_t *make_request_event(const atcmd_req_t &req) {
    tafe_event_t *event = tafe_event_alloc(nullptr);
    if (event == nullptr)
        return nullptr;
    event_set_id(event, EVENT_MDMNGR_ATCMD_REQ);
    if (event_set_data(event, &req, sizeof(req)) < 0) {
        tafe_event_free(event);
        return nullptr;
    }
    return event;
}

/* Frees the answer event on every way out of the wait. */
class owned_event {
  public:
    explicit owned_event(tafe_event_t *event) : event_(event) {}
    ~owned_event() {
        if (event_ != nullptr)
            tafe_event_free(event_);
    }
    owned_event(const owned_event &) = delete;
    owned_event &operator=(const owned_event &) = delete;
    tafe_event_t *get() const { return event_; }

  private:
    tafe_event_t *event_;
};

void *as_pointer(uint64_t priv_data) {
    return reinterpret_cast<void *>(static_cast<uintptr_t>(priv_data));
}

} // namespace

int32_t nwmngr_send_atcmd(tafe_task_t *task, const char *cmd, char *rsp, int32_t rsp_size) {
    if (cmd == nullptr || task == nullptr)
        return kNoAnswer;
    if (rsp != nullptr && rsp_size <= 0) {
        NWMNGR_LOGE("NWMNGR no room for the answer to %.510s (size %d)", cmd, rsp_size);
        return kNoAnswer;
    }

    const atcmd_req_t req = make_request(cmd, 0);
    tafe_event_t *request = make_request_event(req);
    if (request == nullptr) {
        NWMNGR_LOGE("NWMNGR cannot make the request for %s", req.cmd);
        return kNoAnswer;
    }

    NWMNGR_LOGD("NWMNGR send %s to MDMNGR5", req.cmd);
    int ret = tafe_task_send_event(task, request, TASK_ID_MDMNGR);
    if (ret < 0) {
        NWMNGR_LOGD("NWMNGR cannot send %s to MDMNGR5 ret=%d", req.cmd, ret);
        tafe_event_free(request);
        return kNoAnswer;
    }

    const uint32_t answer_id = EVENT_MDMNGR_ATCMD_RSP;
    owned_event answer(tafe_task_recv_event(task, rx_cond_event_id, &answer_id, sizeof(answer_id)));

    size_t len = 0;
    const void *data = answer.get() != nullptr ? event_get_data(answer.get(), &len) : nullptr;
    if (data == nullptr || len != sizeof(atcmd_rsp_t)) {
        NWMNGR_LOGD("NWMNGR recv %s response FAIL", req.cmd);
        return kNoAnswer;
    }

    /* The peer's text need not end inside its field; the local copy does. */
    atcmd_rsp_t rsp_record;
    memcpy(&rsp_record, data, sizeof(rsp_record));
    rsp_record.data[sizeof(rsp_record.data) - 1] = '\0';

    if (rsp_record.result != 0) {
        NWMNGR_LOGD("NWMNGR recv %s response ERROR", req.cmd);
        return kAnswerError;
    }

    NWMNGR_LOGD("NWMNGR recv %s response OK", req.cmd);
    if (rsp != nullptr) {
        const char *line = get_the_urc_raw_data(rsp_record.data);
        snprintf(rsp, static_cast<size_t>(rsp_size), "%s", line != nullptr ? line : "");
    }
    return kOk;
}

int32_t nwmngr_send_atcmd_non_block(tafe_task_t *task, const char *cmd, uint64_t priv_data) {
    if (cmd == nullptr || task == nullptr)
        return kNoAnswer;

    const atcmd_req_t req = make_request(cmd, priv_data);
    tafe_event_t *request = make_request_event(req);
    if (request == nullptr) {
        NWMNGR_LOGE("NWMNGR cannot make the request for %s", req.cmd);
        return kNoAnswer;
    }

    NWMNGR_LOGD("NWMNGR send %s to MDMNGR5, priv_data = %p", req.cmd, as_pointer(priv_data));
    int ret = tafe_task_send_event(task, request, TASK_ID_MDMNGR);
    if (ret < 0) {
        NWMNGR_LOGD("NWMNGR cannot send %s to MDMNGR5 ret=%d", req.cmd, ret);
        tafe_event_free(request);
        return kNoAnswer;
    }
    return ret;
}
