// Registration records: ps_reg_state_t travels in event 803 and in the reply
// to 802; ru_nm_cgreg_rsp_t is RU's answer, event 611.  Native byte order
// (little-endian); texts zero-terminated and zero-filled.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct ps_reg_state_t {
    int32_t result; // reply to 802: PS_REG_READ_* below; 0 in event 803
    uint32_t n;
    int32_t stat;
    char lac[8];
    char ci[12];
    uint32_t act;
    char rac[4];
    uint32_t cause_type;
    uint32_t reject_cause;
    int32_t wifi_state;
    int32_t data_state;
    int32_t is_wfc_support;
    char raw_data[128];
};
static_assert(sizeof(ps_reg_state_t) == 188);
static_assert(offsetof(ps_reg_state_t, result) == 0);
static_assert(offsetof(ps_reg_state_t, n) == 4);
static_assert(offsetof(ps_reg_state_t, stat) == 8);
static_assert(offsetof(ps_reg_state_t, lac) == 12);
static_assert(offsetof(ps_reg_state_t, ci) == 20);
static_assert(offsetof(ps_reg_state_t, act) == 32);
static_assert(offsetof(ps_reg_state_t, rac) == 36);
static_assert(offsetof(ps_reg_state_t, cause_type) == 40);
static_assert(offsetof(ps_reg_state_t, reject_cause) == 44);
static_assert(offsetof(ps_reg_state_t, wifi_state) == 48);
static_assert(offsetof(ps_reg_state_t, data_state) == 52);
static_assert(offsetof(ps_reg_state_t, is_wfc_support) == 56);
static_assert(offsetof(ps_reg_state_t, raw_data) == 60);

// ps_reg_state_t::result in the reply to a registration read (802).
inline constexpr int32_t PS_REG_READ_PARSED = 1;     // the answer's fields are in the record
inline constexpr int32_t PS_REG_READ_NOT_PARSED = 0; // answered, but not with 1 to 8 fields
inline constexpr int32_t PS_REG_READ_FAILED = -1;    // the read command failed

// What the read answer's text fields carry at most (27.007: the area code in
// 2 bytes, the cell in 4, the routing area in 1, each as hexadecimal digits);
// each record field has room for more and ends in zeros.
inline constexpr size_t PS_REG_LAC_CHARS = 4;
inline constexpr size_t PS_REG_CI_CHARS = 8;
inline constexpr size_t PS_REG_RAC_CHARS = 2;
static_assert(PS_REG_LAC_CHARS < sizeof(ps_reg_state_t::lac) &&
              PS_REG_CI_CHARS < sizeof(ps_reg_state_t::ci) &&
              PS_REG_RAC_CHARS < sizeof(ps_reg_state_t::rac));

struct ru_nm_cgreg_rsp_t {
    int32_t result; // RU_CGREG_READ_* below
    char response[4096];
};
static_assert(sizeof(ru_nm_cgreg_rsp_t) == 4100);
static_assert(offsetof(ru_nm_cgreg_rsp_t, result) == 0);
static_assert(offsetof(ru_nm_cgreg_rsp_t, response) == 4);

// ru_nm_cgreg_rsp_t::result, where 1, not -1, is the failure.
inline constexpr int32_t RU_CGREG_READ_DONE = 0;   // both reads succeeded
inline constexpr int32_t RU_CGREG_READ_FAILED = 1; // one of them failed; response empty

// The reply to a report-mode request (801) is its int32 result alone.
inline constexpr int32_t SET_PS_REG_MODE_OK = 0;
inline constexpr int32_t SET_PS_REG_MODE_FAILED = -1;
