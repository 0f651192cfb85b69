// What the device and its operator allow: the ePDG flag (read once), the
// DSBP flag and the operator id, all from system properties, and whether
// the operator is one for which Wi-Fi calling applies; and whether the
// device follows 5GS registration (read once).  The operator id goes to
// g_opid as well (base/operator_id.h), which the cell-information task reads.
#include "psreg/op_profile.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <string_view>

#include "base/nwmngr_log.h"
#include "base/operator_id.h"
#include "base/property_value.h"
#include "base/relaxed_word.h"
#include "psreg/ps_reg.h"

namespace {

constexpr std::array<int32_t, 45> wfc_op_list = {
    3,   5,   6,   7,   8,   11,  15,  16,  18,  19,  107, 110,  112,  113,  117,
    120, 122, 124, 125, 127, 128, 130, 131, 132, 134, 135, 136,  137,  140,  141,
    144, 146, 149, 152, 155, 158, 159, 162, 163, 178, 183, 1001, 1002, 1003, 1004,
};
static_assert(wfc_op_list.front() == 3 && wfc_op_list.back() == 1004);

// Every registration code asks whether its operator is listed: the list as
// one flag per identifier up to its largest, made at compile time.
constexpr int32_t kLargestWfcOperator = *std::max_element(wfc_op_list.begin(), wfc_op_list.end());
constexpr std::array<bool, kLargestWfcOperator + 1> kIsWfcOperator = [] {
    std::array<bool, kLargestWfcOperator + 1> listed{};
    for (int32_t id : wfc_op_list)
        listed[static_cast<size_t>(id)] = true;
    return listed;
}();

constexpr int32_t kNotRead = -1;
constexpr int32_t kNoOperator = -1;

// The exported flag may be asked from any thread of the host; the first
// callers may both read the property, and they store the same value.
std::atomic<int32_t> epdg_support_cache{kNotRead};
// The same for the 5GS setting, whose code table is exported as well.
std::atomic<int32_t> fivegs_support_cache{kNotRead};

// The cell-information task reads g_opid unlocked; store it whole.
void store_opid(int32_t id) {
    nwmngr_store_relaxed(&g_opid, id);
}

} // namespace

int32_t nwmngr_is_epdg_support(void) {
    int32_t cached = epdg_support_cache.load(std::memory_order_relaxed);
    if (cached == kNotRead) {
        cached = nwmngr_property_flag("ro.ruv_epdg_support");
        epdg_support_cache.store(cached, std::memory_order_relaxed);
    }
    return cached;
}

int32_t nwmngr_is_5gs_reg_support(void) {
    int32_t cached = fivegs_support_cache.load(std::memory_order_relaxed);
    if (cached == kNotRead) {
        cached = nwmngr_property_flag(PS_REG_5GS_PROPERTY) != 0 ? 1 : 0;
        fivegs_support_cache.store(cached, std::memory_order_relaxed);
    }
    return cached;
}

int32_t nwmngr_is_dsbp_support(void) {
    int32_t dsbp = nwmngr_property_flag("persist.radio.ruv_dsbp_support");
    NWMNGR_LOGD("dsbp support %d", dsbp);
    return dsbp;
}

int32_t nwmngr_get_sbpid(void) {
    int32_t id = kNoOperator;

    if (nwmngr_is_dsbp_support() != 0) {
        // With DSBP on the SIM's value alone decides, even when it is unset.
        const nwmngr_property_value sbp = nwmngr_read_property("persist.radio.sim.sbp", "");
        if (sbp.text[0] != '\0')
            nwmngr_parse_decimal(sbp.text, &id);
        NWMNGR_LOGD("op id %s/%d from persist.radio.sim.sbp", sbp.text, id);
        store_opid(id);
        return id;
    }

    const nwmngr_property_value custom = nwmngr_read_property("ro.ruv_md_sbp_custom_value", "");
    std::string_view custom_text(custom.text);
    if (!custom_text.empty() && custom_text != "0x0" && custom_text != "0") {
        // Only a lower-case "0x" marks hex; "0X10" reads as the decimal 0.
        if (custom_text.starts_with("0x")) {
            id = nwmngr_parse_hex_after_prefix(custom.text);
        } else {
            nwmngr_parse_decimal(custom.text, &id);
        }
        NWMNGR_LOGD("op id %s/%d from ro.ruv_md_sbp_custom_value", custom.text, id);
        store_opid(id);
        return id;
    }

    // "OP07" gives 7; "OP" alone and "op07" name no operator.
    const nwmngr_property_value optr = nwmngr_read_property("ro.operator.optr", "");
    std::string_view optr_text(optr.text);
    if (optr_text.size() > 2 && optr_text.starts_with("OP"))
        nwmngr_parse_decimal(optr.text + 2, &id);
    NWMNGR_LOGD("op id %s/%d from ro.operator.optr", optr.text, id);
    store_opid(id);
    return id;
}

int32_t nwmngr_is_wfc_support(void) {
    const int32_t id = nwmngr_get_sbpid();
    // kNoOperator (-1) is below every listed identifier.
    if (id < 0 || id > kLargestWfcOperator)
        return 0;
    return kIsWfcOperator[static_cast<size_t>(id)] ? 1 : 0;
}

void nwmngr_op_profile_reset(void) {
    epdg_support_cache.store(kNotRead, std::memory_order_relaxed);
    fivegs_support_cache.store(kNotRead, std::memory_order_relaxed);
    store_opid(kNoOperator);
}
