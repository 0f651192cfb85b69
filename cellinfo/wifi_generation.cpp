// The Wi-Fi generation probe: asks the supplicant "BSS <bssid>" and decides
// the access point's 802.11 generation from its band and capability elements.
#include "cellinfo/wifi_generation.h"

#include <stdio.h>
#include <string.h>

#include <optional>
#include <span>

#include "base/access_tech.h"
#include "base/nwmngr_log.h"
#include "base/property_value.h"
#include "supplicant/control_client.h"

// Exported; the last successful probe's generation, 802.11a until then.
int32_t rat_type = IMC_RAT_TYPE_802_11a;

namespace {

enum class wsl_eid : uint8_t {
    ERP = 42,
    HT_CAPABILITIES = 45,
    VHT_CAPABILITIES = 191,
};
// Extension identifiers of element 255.
enum class wsl_ext_eid : uint8_t {
    HE_CAPABILITIES = 35,
    EHT_CAPABILITIES = 108,
};

// Channel 14, the top of the 2.4 GHz band.
constexpr int32_t kTop24GhzMhz = 2484;
// The 6 GHz band, open only to HE and later devices.
constexpr int32_t kLow6GhzMhz = 5925;
constexpr int32_t kTop6GhzMhz = 7125;

// One step of a band's decision: the generation when the element is there
// (or, without an element, in any case), and the line that says so.
struct generation_rule {
    std::optional<wsl_eid> element;
    nwmngr_access_tech generation;
    const char *message;
};

// In order; each band's last rule takes what the ones before it left.
constexpr generation_rule k24GhzRules[] = {
    {wsl_eid::HT_CAPABILITIES, IMC_RAT_TYPE_802_11n, "rat type is IMC_RAT_TYPE_802_11n"},
    {wsl_eid::ERP, IMC_RAT_TYPE_802_11g, "rat type IMC_RAT_TYPE_802_11g"},
    {std::nullopt, IMC_RAT_TYPE_802_11b, "rat type IMC_RAT_TYPE_802_11b"},
};
constexpr generation_rule kAbove24GhzRules[] = {
    {wsl_eid::VHT_CAPABILITIES, IMC_RAT_TYPE_802_11ac, "rat type is IMC_RAT_TYPE_802_11ac"},
    {wsl_eid::HT_CAPABILITIES, IMC_RAT_TYPE_802_11n, "rat type is IMC_RAT_TYPE_802_11n"},
    {std::nullopt, IMC_RAT_TYPE_802_11a, "rat type is IMC_RAT_TYPE_802_11a"},
};

constexpr bool ends_in_any_case(std::span<const generation_rule> rules) {
    return !rules.empty() && !rules.back().element.has_value();
}
static_assert(ends_in_any_case(k24GhzRules) && ends_in_any_case(kAbove24GhzRules));

// With the newer generations on, tested before either band's rules, in
// this order; then the 6 GHz band alone gives 802.11ax.
struct newer_generation_rule {
    wsl_ext_eid element;
    nwmngr_access_tech generation;
    const char *message;
};
constexpr const char *k11axMessage = "rat type is IMC_RAT_TYPE_802_11ax";
constexpr newer_generation_rule kNewerRules[] = {
    {wsl_ext_eid::EHT_CAPABILITIES, IMC_RAT_TYPE_802_11be, "rat type is IMC_RAT_TYPE_802_11be"},
    {wsl_ext_eid::HE_CAPABILITIES, IMC_RAT_TYPE_802_11ax, k11axMessage},
};

bool has_element(const uint8_t *ies, int32_t len, wsl_eid eid) {
    return nwmngr_wsl_find_ie(ies, len, static_cast<uint8_t>(eid)) != nullptr;
}

bool has_ext_element(const uint8_t *ies, int32_t len, wsl_ext_eid ext) {
    return nwmngr_wsl_find_ext_ie(ies, len, static_cast<uint8_t>(ext)) != nullptr;
}

std::optional<nwmngr_access_tech> decide_newer_generation(int32_t freq, const uint8_t *ies,
                                                          int32_t len) {
    for (const newer_generation_rule &rule : kNewerRules) {
        if (has_ext_element(ies, len, rule.element)) {
            NWMNGR_LOGD("%s", rule.message);
            return rule.generation;
        }
    }
    if (freq >= kLow6GhzMhz && freq <= kTop6GhzMhz) {
        NWMNGR_LOGD("%s", k11axMessage);
        return IMC_RAT_TYPE_802_11ax;
    }
    return std::nullopt;
}

nwmngr_access_tech decide_rat_type(int32_t freq, const uint8_t *ies, int32_t len) {
    if (nwmngr_property_flag(WSL_NEWER_GENERATIONS_PROPERTY) != 0) {
        if (const std::optional<nwmngr_access_tech> newer = decide_newer_generation(freq, ies, len))
            return *newer;
    }
    const std::span<const generation_rule> rules =
        freq <= kTop24GhzMhz ? std::span(k24GhzRules) : std::span(kAbove24GhzRules);
    const generation_rule *decided = &rules.back();
    for (const generation_rule &rule : rules) {
        if (!rule.element.has_value() || has_element(ies, len, *rule.element)) {
            decided = &rule;
            break;
        }
    }
    NWMNGR_LOGD("%s", decided->message);
    return decided->generation;
}

} // namespace

int32_t nwmngr_wsl_get_rat_type(const char *bssid) {
    char reply[WSL_REPLY_SIZE];
    char cmd[WSL_CMD_SIZE];
    uint8_t ie[WSL_IE_SIZE];
    int32_t freq = 0;
    int32_t ie_len = 0;
    wsl_ctrl_conn_t conn;
    memset(reply, 0, sizeof(reply));
    memset(cmd, 0, sizeof(cmd));
    memset(ie, 0, sizeof(ie));
    memset(&conn, 0, sizeof(conn));

    if (bssid == nullptr) {
        NWMNGR_LOGE("wpa probe without bssid");
        return -1;
    }
    // A longer BSSID text is cut so the command keeps within 63 characters.
    snprintf(cmd, sizeof(cmd), "BSS %s", bssid);
    if (nwmngr_wsl_poll_wpa_info(cmd, static_cast<int32_t>(strlen(cmd)), reply, &conn) != 0)
        return -1; // the exchange closed whatever it opened
    nwmngr_wsl_close_wpa(&conn);

    NWMNGR_LOGD("response=%s", reply);
    if (nwmngr_wsl_parse_wpa_info(reply, &freq, ie, &ie_len) != 0)
        return -1;
    rat_type = decide_rat_type(freq, ie, ie_len);
    return 0;
}
