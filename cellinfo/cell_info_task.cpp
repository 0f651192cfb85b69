// The cell-information task (802): a collection is triggered by event 808,
// advances by one AT answer (102) or the ePDG agent's answer (706) at a
// time, and any entity fetches the record with 809.  The task never waits
// for the modem; each command carries a token of the collection's trigger
// event (trigger_tokens.h), and the answer brings it back.
#include "cellinfo/cell_info_task.h"

#include <stdint.h>
#include <string.h>

#include <utility>

#include "atcmd/atcmd_channel.h"
#include "atcmd/atcmd_codec.h"
#include "base/event_send.h"
#include "base/nwmngr_ids.h"
#include "base/nwmngr_log.h"
#include "cellinfo/ap_mac_answer.h"
#include "cellinfo/cell_info.h"
#include "cellinfo/cell_info_payload.h"
#include "cellinfo/cell_info_record.h"
#include "cellinfo/cell_info_steps.h"

nw_rat_cell_info_t g_nw_rat_cell_info;

namespace {

// The trigger travels on with cmd, or ends here when the send is refused
// (the channel has logged it; no answer will bring the trigger back).
void send_with_trigger(tafe_task_t *task, const char *cmd, cell_info_token_t *slot) {
    if (nwmngr_send_atcmd_non_block(task, cmd, nwmngr_token_renew(slot)) < 0)
        nwmngr_token_end(slot);
}

// The request carries no data.
void send_ap_mac_request(tafe_task_t *task) {
    event_ptr request = nwmngr_event_new(EVENT_EPDGA_QUERY_AP_MAC_REQ);
    if (request == nullptr) {
        NWMNGR_LOGE("cannot allocate EVENT_EPDGA_QUERY_AP_MAC_REQ");
        return;
    }
    const int ret = nwmngr_event_send(task, request, TASK_ID_EPDGA);
    if (ret < 0)
        NWMNGR_LOGE("cannot send EVENT_EPDGA_QUERY_AP_MAC_REQ to EPDGA ret=%d", ret);
}

void reply_cell_info(tafe_task_t *task, tafe_event_t *request) {
    event_ptr reply = nwmngr_event_reply_to(request, EVENT_NWMNGR_GET_CELL_INFO_RSP);
    if (reply == nullptr) {
        NWMNGR_LOGE("cannot allocate EVENT_NWMNGR_GET_CELL_INFO_RSP");
        return;
    }
    if (event_set_data(reply.get(), &g_nw_rat_cell_info, sizeof(g_nw_rat_cell_info)) < 0) {
        NWMNGR_LOGE("cannot copy the record into EVENT_NWMNGR_GET_CELL_INFO_RSP");
        return;
    }
    NWMNGR_LOGD("EVENT_NWMNGR_GET_CELL_INFO status = %d", g_nw_rat_cell_info.status);
    const int ret = nwmngr_event_send_reply(task, reply);
    if (ret < 0)
        NWMNGR_LOGE("cannot send EVENT_NWMNGR_GET_CELL_INFO_RSP ret=%d", ret);
}

void handle_atcmd_answer(tafe_task_t *task, tafe_event_t *event) {
    size_t len = 0;
    const void *data = event_get_data(event, &len);
    if (data == nullptr || len == 0)
        return;
    // The steps split the text in place, so they get a record of their own,
    // whose text ends inside its field whatever the payload held.
    const atcmd_rsp_view_t answer = nwmngr_answer_from_payload(data, len);
    atcmd_rsp_t rsp = nwmngr_encode_answer(answer.priv_data, answer.result, answer.text);
    nwmngr_process_atcmd_resp(task, &rsp);
}

void handle_ap_mac_answer(tafe_event_t *event) {
    size_t len = 0;
    const void *data = event_get_data(event, &len);
    nwmngr_ap_mac_answer(data, data != nullptr ? len : 0, &g_nw_rat_cell_info);
}

} // namespace

extern "C" int nwmngr_cell_info_task_hdl(tafe_task_t *task, tafe_event_t *event,
                                         void * /*user_data*/) {
    if (event == nullptr)
        return 0;
    // The handler's to free on every way out, unless a trigger moves on.
    event_ptr received(event);

    const uint32_t id = event_get_id(event);
    NWMNGR_LOGD("receive event = %d", static_cast<int>(id));
    switch (id) {
    case EVENT_NWMNGR_TRIGGER_GET_CELL_INFO:
        nwmngr_trigger_get_cell_info(task, std::move(received));
        break;
    case EVENT_NWMNGR_GET_CELL_INFO:
        reply_cell_info(task, event);
        break;
    case EVENT_EPDGA_QUERY_AP_MAC_RSP:
        handle_ap_mac_answer(event);
        break;
    case EVENT_MDMNGR_ATCMD_RSP:
        handle_atcmd_answer(task, event);
        break;
    default:
        NWMNGR_LOGE("an unknown event");
        break;
    }
    return 0;
}

void nwmngr_trigger_get_cell_info(tafe_task_t *task, event_ptr trigger) {
    const cell_info_trigger_t words = nwmngr_read_trigger(trigger.get());

    // Answers still on their way to the collection this one replaces will
    // be refused, whatever their serial numbers.
    nwmngr_token_replace_collection();
    memset(&g_nw_rat_cell_info, 0, sizeof(g_nw_rat_cell_info));
    g_nw_rat_cell_info.serrial_no = words.serrial_no;
    g_nw_rat_cell_info.rat_type = words.rat_type;
    NWMNGR_LOGD("trigger get cell info for rat_type = %d, serrial_no = %d",
                g_nw_rat_cell_info.rat_type, g_nw_rat_cell_info.serrial_no);

    const char *cmd = nullptr;
    switch (g_nw_rat_cell_info.rat_type) {
    case CELL_INFO_RAT_3GPP:
        cmd = CELL_INFO_CMD_OPERATOR;
        break;
    case CELL_INFO_RAT_C2K:
        cmd = CELL_INFO_CMD_C2K_CELL;
        break;
    case CELL_INFO_RAT_WIFI:
        // The Wi-Fi collection does not carry its trigger.
        send_ap_mac_request(task);
        break;
    default:
        break;
    }

    // The trigger travels on with the first command; without one it ends here.
    cell_info_token_t *slot = cmd != nullptr ? nwmngr_token_take(trigger) : nullptr;
    if (slot != nullptr)
        send_with_trigger(task, cmd, slot);
    trigger.reset();

    g_nw_rat_cell_info.status = CELL_INFO_WAIT_FIRST;
}

void nwmngr_process_atcmd_resp(tafe_task_t *task, atcmd_rsp_t *rsp) {
    NWMNGR_LOGD("atcmd result = %d, data = %s, priv_data = %p", rsp->result, rsp->data,
                nwmngr_priv_data_pointer(rsp->priv_data));
    if (rsp->priv_data == 0)
        return;

    cell_info_token_t *slot = nwmngr_token_find(rsp->priv_data);
    if (slot == nullptr) {
        // Not one of ours, or answered already: there is no event to read.
        NWMNGR_LOGE(
            "the received atcmd response priv_data %p is no outstanding command of this task, dropped",
            nwmngr_priv_data_pointer(rsp->priv_data));
        return;
    }
    NWMNGR_LOGD("orig event = %d", static_cast<int>(event_get_id(slot->trigger.get())));
    nwmngr_atcmd_resp_get_cell_info(task, rsp, slot);
}

void nwmngr_atcmd_resp_get_cell_info(tafe_task_t *task, atcmd_rsp_t *rsp, cell_info_token_t *slot) {
    nw_rat_cell_info_t &record = g_nw_rat_cell_info;
    char *text = rsp->data;
    const int32_t serrial_no = nwmngr_read_trigger(slot->trigger.get()).serrial_no;

    NWMNGR_LOGD("response = (%s)", text);
    if (rsp->result != 0) {
        NWMNGR_LOGE("the received atcmd reponse for serrial_no %d result is %d", serrial_no,
                    rsp->result);
        nwmngr_token_end(slot);
        return;
    }
    // A replaced collection's answer is refused even when its requester
    // reused the serial number: it answers another command.
    if (!slot->current || serrial_no != record.serrial_no) {
        NWMNGR_LOGE(
            "the received atcmd reponse for serrial_no %d is not match the current serrial_no %d",
            serrial_no, record.serrial_no);
        nwmngr_token_end(slot);
        return;
    }

    const char *next = nullptr;
    switch (record.status) {
    case CELL_INFO_WAIT_FIRST:
        if (record.rat_type == CELL_INFO_RAT_3GPP) {
            next = nwmngr_cell_info_operator_step(text, &record);
        } else if (record.rat_type == CELL_INFO_RAT_C2K) {
            next = nwmngr_cell_info_c2k_step(text, &record);
        }
        break;
    case CELL_INFO_WAIT_REGISTRATION:
        next = nwmngr_cell_info_registration_step(text, &record);
        break;
    case CELL_INFO_WAIT_ACCESS_TECH:
        next = nwmngr_cell_info_access_tech_step(text, &record);
        break;
    default:
        break;
    }

    if (next != nullptr) {
        send_with_trigger(task, next, slot);
    } else {
        nwmngr_token_end(slot);
    }
}

void nwmngr_cell_info_reset(void) {
    nwmngr_token_release_all();
    memset(&g_nw_rat_cell_info, 0, sizeof(g_nw_rat_cell_info));
}
