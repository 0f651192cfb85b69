// AT commands to the modem manager (task 105).  The blocking form waits on
// the caller's own queue for the first event 102, so a task that uses it
// sends nothing else that could be answered meanwhile.
#include "atcmd/atcmd_channel.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string_view>

#include "atcmd/at_split.h"
#include "atcmd/atcmd_wire.h"
#include "base/event_send.h"
#include "base/nwmngr_ids.h"
#include "base/nwmngr_log.h"
#include "base/text_field.h"

namespace {

constexpr int32_t kOk = 0;
constexpr int32_t kAnswerError = -1;
constexpr int32_t kNoAnswer = -2;

atcmd_req_t make_request(const char *cmd, uint64_t priv_data) {
    atcmd_req_t req{};
    req.priv_data = priv_data;
    req.req_type = ATCMD_REQ_TYPE;
    // A longer command goes out cut after its 510th character.
    nwmngr_copy_text(req.cmd, ATCMD_CMD_MAX_CHARS + 1, cmd);
    return req;
}

int32_t answer_result(const void *answer) {
    int32_t result = 0;
    memcpy(&result, static_cast<const char *>(answer) + offsetof(atcmd_rsp_t, result),
           sizeof(result));
    return result;
}

// An event 101 holding req, or null (nothing left allocated).
event_ptr make_request_event(const atcmd_req_t &req) {
    event_ptr event = nwmngr_event_new(EVENT_MDMNGR_ATCMD_REQ);
    if (event != nullptr && event_set_data(event.get(), &req, sizeof(req)) < 0)
        event.reset();
    return event;
}

} // namespace

void nwmngr_copy_answer_reg_line(const void *answer, char *rsp, size_t rsp_size) {
    // Up to the text's zero, and no further than the field's last byte but
    // one, as if that held a zero: the peer's text need not end inside it.
    const char *data = static_cast<const char *>(answer) + offsetof(atcmd_rsp_t, data);
    const std::string_view text(data, strnlen(data, sizeof(atcmd_rsp_t::data) - 1));
    const std::optional<std::string_view> line = get_the_urc_raw_data(text);
    nwmngr_copy_text(rsp, rsp_size, line.value_or(std::string_view()));
}

int32_t nwmngr_send_atcmd(tafe_task_t *task, const char *cmd, char *rsp, int32_t rsp_size) {
    if (cmd == nullptr || task == nullptr)
        return kNoAnswer;
    if (rsp != nullptr && rsp_size <= 0) {
        NWMNGR_LOGE("NWMNGR no room for the answer to %.510s (size %d)", cmd, rsp_size);
        return kNoAnswer;
    }

    const atcmd_req_t req = make_request(cmd, 0);
    event_ptr request = make_request_event(req);
    if (request == nullptr) {
        NWMNGR_LOGE("NWMNGR cannot make the request for %s", req.cmd);
        return kNoAnswer;
    }

    NWMNGR_LOGD("NWMNGR send %s to MDMNGR5", req.cmd);
    int ret = nwmngr_event_send(task, request, TASK_ID_MDMNGR);
    if (ret < 0) {
        NWMNGR_LOGD("NWMNGR cannot send %s to MDMNGR5 ret=%d", req.cmd, ret);
        return kNoAnswer;
    }

    const uint32_t answer_id = EVENT_MDMNGR_ATCMD_RSP;
    const event_ptr answer(
        tafe_task_recv_event(task, rx_cond_event_id, &answer_id, sizeof(answer_id)));

    size_t len = 0;
    const void *data = answer.get() != nullptr ? event_get_data(answer.get(), &len) : nullptr;
    if (data == nullptr || len != sizeof(atcmd_rsp_t)) {
        NWMNGR_LOGD("NWMNGR recv %s response FAIL", req.cmd);
        return kNoAnswer;
    }

    if (answer_result(data) != 0) {
        NWMNGR_LOGD("NWMNGR recv %s response ERROR", req.cmd);
        return kAnswerError;
    }

    NWMNGR_LOGD("NWMNGR recv %s response OK", req.cmd);
    if (rsp != nullptr)
        nwmngr_copy_answer_reg_line(data, rsp, static_cast<size_t>(rsp_size));
    return kOk;
}

int32_t nwmngr_send_atcmd_non_block(tafe_task_t *task, const char *cmd, uint64_t priv_data) {
    if (cmd == nullptr || task == nullptr)
        return kNoAnswer;

    const atcmd_req_t req = make_request(cmd, priv_data);
    event_ptr request = make_request_event(req);
    if (request == nullptr) {
        NWMNGR_LOGE("NWMNGR cannot make the request for %s", req.cmd);
        return kNoAnswer;
    }

    NWMNGR_LOGD("NWMNGR send %s to MDMNGR5, priv_data = %p", req.cmd,
                nwmngr_priv_data_pointer(priv_data));
    int ret = nwmngr_event_send(task, request, TASK_ID_MDMNGR);
    if (ret < 0) {
        NWMNGR_LOGD("NWMNGR cannot send %s to MDMNGR5 ret=%d", req.cmd, ret);
        return kNoAnswer;
    }
    return ret;
}
