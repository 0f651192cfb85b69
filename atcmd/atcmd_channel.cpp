// AT commands to the modem manager (task 105).  The blocking form waits on
// the caller's own queue for the first event 102, so a task that uses it
// sends nothing else that could be answered meanwhile.
#include "atcmd/atcmd_channel.h"

#include <stddef.h>
#include <stdint.h>

#include <string_view>

#include "atcmd/at_split.h"
#include "atcmd/atcmd_codec.h"
#include "atcmd/atcmd_wire.h"
#include "base/event_send.h"
#include "base/nwmngr_ids.h"
#include "base/nwmngr_log.h"
#include "base/text_field.h"

namespace {

constexpr int32_t kOk = 0;
constexpr int32_t kAnswerError = -1;
constexpr int32_t kNoAnswer = -2;

// An event 101 holding req, or null (nothing left allocated).
event_ptr make_request_event(const atcmd_req_t &req) {
    event_ptr event = nwmngr_event_new(EVENT_MDMNGR_ATCMD_REQ);
    if (event != nullptr && event_set_data(event.get(), &req, sizeof(req)) < 0)
        event.reset();
    return event;
}

} // namespace

void nwmngr_copy_answer_reg_line(const atcmd_rsp_view_t &answer, char *rsp, size_t rsp_size) {
    const std::optional<std::string_view> line = get_the_urc_raw_data(answer.text);
    nwmngr_copy_text(rsp, rsp_size, line.value_or(std::string_view()));
}

int32_t nwmngr_send_atcmd(tafe_task_t *task, const char *cmd, char *rsp, int32_t rsp_size) {
    if (cmd == nullptr || task == nullptr)
        return kNoAnswer;
    if (rsp != nullptr && rsp_size <= 0) {
        NWMNGR_LOGE("NWMNGR no room for the answer to %.510s (size %d)", cmd, rsp_size);
        return kNoAnswer;
    }

    // A longer command goes out cut after its 510th character.
    const atcmd_req_t req = nwmngr_encode_request(cmd, 0);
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

    const atcmd_rsp_view_t fields = nwmngr_answer_from_payload(data, len);
    if (fields.result != 0) {
        NWMNGR_LOGD("NWMNGR recv %s response ERROR", req.cmd);
        return kAnswerError;
    }

    NWMNGR_LOGD("NWMNGR recv %s response OK", req.cmd);
    if (rsp != nullptr)
        nwmngr_copy_answer_reg_line(fields, rsp, static_cast<size_t>(rsp_size));
    return kOk;
}

int32_t nwmngr_send_atcmd_non_block(tafe_task_t *task, const char *cmd, uint64_t priv_data) {
    if (cmd == nullptr || task == nullptr)
        return kNoAnswer;

    const atcmd_req_t req = nwmngr_encode_request(cmd, priv_data);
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
