/*
 * Judges whether a record sent by the entity is well formed. The event id selects a check, which
 * copies the payload into its record type only when the length matches exactly, then tests the
 * fields in order and stops at the first fault. The result is null for a sound record, else a
 * string literal the caller can print without freeing. No state is kept between calls, so
 * receiving threads can run the checks at the same time.
 */
#include "fuzz/record_checks.h"

#include <cstring>

#include "atcmd/atcmd_wire.h"
#include "base/nwmngr_ids.h"
#include "entity/nwmngr.h"
#include "psreg/ps_reg_wire.h"

namespace {

// N comes from the array type, so the search never leaves the field even when no terminator is
// there.
template <size_t N> bool terminated(const char (&field)[N]) {
    return memchr(field, '\0', N) != nullptr;
}

// Terminated and zero-filled after the terminator, as every text the entity
// writes with bounded formatting into a zero-filled record.
template <size_t N> bool zero_filled(const char (&field)[N]) {
    const char *end = static_cast<const char *>(memchr(field, '\0', N));
    if (end == nullptr)
        return false;
    // A four-byte field holding 'a', 0, 'b', 0 fails here: the terminator is at index 1 and the
    // 'b' after it is a leftover byte.
    for (const char *p = end; p < field + N; p++)
        if (*p != '\0')
            return false;
    return true;
}

// Both a shorter and a longer payload are refused, and out is then left unset, so callers must
// return at once. Copying avoids reading a T through a byte pointer that may not be aligned for
// it.
template <typename T> bool load(T &out, const uint8_t *data, size_t len) {
    if (data == nullptr || len != sizeof(T))
        return false;
    memcpy(&out, data, sizeof(T));
    return true;
}

// One record type serves two events: notify is true for the 803 notification and false for the
// reply to 802. The length and text rules are common to both.
const char *ps_reg_state_fault(const uint8_t *data, size_t len, bool notify) {
    ps_reg_state_t r;
    if (!load(r, data, len))
        return "ps_reg_state_t is not 188 bytes";
    if (!zero_filled(r.lac) || !zero_filled(r.ci) || !zero_filled(r.rac) ||
        !zero_filled(r.raw_data))
        return "ps_reg_state_t text not terminated or not zero-filled";
    if (notify) {
        // raw_data is not in this list, since a notification may carry text there.
        if (r.result != 0 || r.n != 0 || r.act != 0 || r.cause_type != 0 || r.reject_cause != 0 ||
            r.data_state != 0 || r.is_wfc_support != 0 || r.lac[0] != '\0' || r.ci[0] != '\0' ||
            r.rac[0] != '\0')
            return "event 803 fills a field it must leave zero";
        if (r.wifi_state != 0 && r.wifi_state != 1)
            return "event 803 wifi_state not 0 or 1";
        return nullptr;
    }
    if (r.result < -1 || r.result > 1)
        return "reply to 802: result not -1, 0 or 1";
    // is_wfc_support may be set even when the read failed, so its range is tested below for every
    // result.
    if (r.result == -1 && (r.wifi_state != 0 || r.data_state != 0 || r.raw_data[0] != '\0'))
        return "reply to 802: a failed read fills more than result and is_wfc_support";
    if (r.is_wfc_support != 0 && r.is_wfc_support != 1)
        return "reply to 802: is_wfc_support not 0 or 1";
    return nullptr;
}

const char *cell_info_fault(const uint8_t *data, size_t len) {
    nw_rat_cell_info_t r;
    if (!load(r, data, len))
        return "event 810 is not 248 bytes";
    if (r.status < 0 || r.status > 3)
        return "event 810: status outside 0..3";
    for (uint8_t b : r.reserved)
        if (b != 0)
            return "event 810: reserved bytes written";
    if (!zero_filled(r.plmn) || !zero_filled(r.lac) || !zero_filled(r.ci) ||
        !zero_filled(r.c2k_field1) || !zero_filled(r.c2k_field2) || !zero_filled(r.c2k_field3) ||
        !zero_filled(r.c2k_field4) || !zero_filled(r.c2k_field5) || !zero_filled(r.c2k_field6) ||
        !zero_filled(r.c2k_field7) || !zero_filled(r.ap_mac))
        return "event 810: a text not terminated or not zero-filled";
    return nullptr;
}

} // namespace

// An id without a case is itself a fault, so a new outgoing event needs a case here before the
// harnesses accept it.
const char *nwmngr_record_fault(uint32_t event_id, const uint8_t *data, size_t len) {
    switch (event_id) {
    case EVENT_MDMNGR_ATCMD_REQ: {
        atcmd_req_t r;
        if (!load(r, data, len))
            return "event 101 is not 544 bytes";
        if (r.req_type != ATCMD_REQ_TYPE)
            return "event 101: req_type not 5";
        // The order matters: zero_filled proves there is a terminator, so strlen cannot run past
        // the field.
        if (!zero_filled(r.cmd) || strlen(r.cmd) > ATCMD_CMD_MAX_CHARS)
            return "event 101: command not terminated, not zero-filled or over 510 characters";
        for (uint8_t b : r.reserved)
            if (b != 0)
                return "event 101: reserved bytes written";
        return nullptr;
    }
    case EVENT_NWMNGR_PS_REG_STATE_NOTIFY:
        return ps_reg_state_fault(data, len, true);
    // The replies to 802 and 801 travel under the request's own id, so these two cases judge
    // replies, not requests.
    case EVENT_NWMNGR_GET_PS_REG_STATE:
        return ps_reg_state_fault(data, len, false);
    case EVENT_NWMNGR_SET_PS_REG_STATE_MODE: {
        int32_t result;
        if (!load(result, data, len))
            return "reply to 801 is not 4 bytes";
        return result == 0 || result == -1 ? nullptr : "reply to 801: result not 0 or -1";
    }
    case EVENT_NWMNGR_SET_DATA_STATE_RSP:
        // Only the size is checked; any value in the four bytes passes.
        return data != nullptr && len == 4 ? nullptr : "event 807 is not 4 bytes";
    case EVENT_RU_NM_CGREG_RSP: {
        ru_nm_cgreg_rsp_t r;
        if (!load(r, data, len))
            return "event 611 is not 4100 bytes";
        if (r.result != 0 && r.result != 1)
            return "event 611: result not 0 or 1";
        // Just the terminator is required here, unlike the other texts: bytes after it in response
        // are not examined.
        if (!terminated(r.response))
            return "event 611: response not terminated";
        if (r.result == 1 && r.response[0] != '\0')
            return "event 611: a failed read carries a response";
        return nullptr;
    }
    case EVENT_NWMNGR_GET_CELL_INFO_RSP:
        return cell_info_fault(data, len);
    // The one event that must be empty, so a null data pointer is accepted.
    case EVENT_EPDGA_QUERY_AP_MAC_REQ:
        return len == 0 ? nullptr : "event 705 carries data";
    default:
        return "an event the entity never sends";
    }
}
