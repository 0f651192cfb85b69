// Event and task identifiers of the stack that this entity sends, receives
// or addresses.  One decimal space is shared by every entity, so the same
// number may name a task and an unrelated event (602, 801, 802).
#pragma once

#include <stddef.h>
#include <stdint.h>

enum nwmngr_entity_id : int32_t {
    ENTITY_ID_NWMNGR = 15,
};

enum nwmngr_task_id : int32_t {
    TASK_ID_MDMNGR = 105,
    TASK_ID_PS_REG_LISTENER = 201,
    TASK_ID_RU = 602,
    TASK_ID_EPDGA = 704,
    TASK_ID_NWMNGR = 801,
    TASK_ID_NWMNGR_CELL_INFO = 802,
};

enum nwmngr_event_id : uint32_t {
    EVENT_MDMNGR_ATCMD_REQ = 101,
    EVENT_MDMNGR_ATCMD_RSP = 102,
    EVENT_NWMNGR_URC = 104,
    EVENT_WIFI_STATE_IND = 602,
    EVENT_RU_NM_CGREG_REQ = 610,
    EVENT_RU_NM_CGREG_RSP = 611,
    EVENT_EPDGA_QUERY_AP_MAC_REQ = 705,
    EVENT_EPDGA_QUERY_AP_MAC_RSP = 706,
    EVENT_NWMNGR_SET_PS_REG_STATE_MODE = 801,
    EVENT_NWMNGR_GET_PS_REG_STATE = 802,
    EVENT_NWMNGR_PS_REG_STATE_NOTIFY = 803,
    EVENT_NWMNGR_SET_DATA_STATE = 806,
    EVENT_NWMNGR_SET_DATA_STATE_RSP = 807,
    EVENT_NWMNGR_TRIGGER_GET_CELL_INFO = 808,
    EVENT_NWMNGR_GET_CELL_INFO = 809,
    EVENT_NWMNGR_GET_CELL_INFO_RSP = 810,
};

// Payload lengths of the main task's requests, fixed by their senders.
inline constexpr size_t WIFI_STATE_IND_LEN = 225;
inline constexpr size_t RU_NM_CGREG_REQ_LEN = 1;
inline constexpr size_t SET_PS_REG_STATE_MODE_LEN = 4;
inline constexpr size_t SET_DATA_STATE_LEN = 4;
