// Registration records: ps_reg_state_t travels in event 803 and in the reply
// to 802; ru_nm_cgreg_rsp_t is RU's answer, event 611.  Native byte order
// (little-endian); texts zero-terminated and zero-filled.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct ps_reg_state_t {
    int32_t result; // reply to 802: 1 parsed, 0 field count not 1..8, -1 read failed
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
    int32_t result; // 0: both reads succeeded; 1: one failed
    char response[4096];
};
static_assert(sizeof(ru_nm_cgreg_rsp_t) == 4100);
static_assert(offsetof(ru_nm_cgreg_rsp_t, result) == 0);
static_assert(offsetof(ru_nm_cgreg_rsp_t, response) == 4);
