// Records exchanged with the modem manager: the AT command request (event
// 101), its answer (event 102) and the unsolicited-code delivery (event
// 104).  Little-endian, LP64; sizes and offsets are checked below.
#pragma once

#include <stddef.h>
#include <stdint.h>

inline constexpr int32_t ATCMD_REQ_TYPE = 5;
inline constexpr size_t ATCMD_CMD_MAX_CHARS = 510;

struct atcmd_req_t {
    uint64_t priv_data; // 0 when blocking; returned unchanged in the answer
    int32_t req_type;   // always ATCMD_REQ_TYPE
    uint8_t reserved[16];
    char cmd[516]; // at most ATCMD_CMD_MAX_CHARS and a zero
};
static_assert(sizeof(atcmd_req_t) == 544);
static_assert(offsetof(atcmd_req_t, priv_data) == 0);
static_assert(offsetof(atcmd_req_t, req_type) == 8);
static_assert(offsetof(atcmd_req_t, reserved) == 12);
static_assert(offsetof(atcmd_req_t, cmd) == 28);

struct atcmd_rsp_t {
    uint64_t priv_data; // the request's
    int32_t result;     // 0: OK; anything else: ERROR
    char data[4100];    // response text, zero-terminated; may hold several lines
};
static_assert(sizeof(atcmd_rsp_t) == 4112);
static_assert(offsetof(atcmd_rsp_t, priv_data) == 0);
static_assert(offsetof(atcmd_rsp_t, result) == 8);
static_assert(offsetof(atcmd_rsp_t, data) == 12);

// Largest code text the modem manager delivers, terminating zero included.
inline constexpr size_t ATCMD_URC_TEXT_MAX = 2048;

// An unsolicited code as the modem manager delivers it.  The event carries
// only the header and the text up to its zero, so a reader takes the length
// from the event, never from this declaration.
struct atcmd_urc_t {
    uint32_t text_len; // characters of data, without the zero
    uint32_t mode;     // word1: the mode of the subscription that delivers it
    uint32_t seq;      // word2: the modem manager's running count of codes
    char data[ATCMD_URC_TEXT_MAX];
};
inline constexpr size_t ATCMD_URC_HEADER_LEN = 12;
static_assert(offsetof(atcmd_urc_t, text_len) == 0);
static_assert(offsetof(atcmd_urc_t, mode) == 4);
static_assert(offsetof(atcmd_urc_t, seq) == 8);
static_assert(offsetof(atcmd_urc_t, data) == ATCMD_URC_HEADER_LEN);
