// The "+CGREG" / "+CEREG" code, and "+C5GREG" with the 5GS setting on: takes
// the new registration status and decides which lines the listener gets.
// Besides the modem's own line the listener knows two synthesised ones,
// "+CGREG: 99" (packet service reachable over Wi-Fi while the cellular side
// is not registered) and "+CGREG: 98" (that Wi-Fi path is gone, or cellular
// registration took over again).
#include <array>
#include <string_view>

#include "atcmd/at_split.h"
#include "base/nwmngr_log.h"
#include "psreg/op_profile.h"
#include "psreg/reg_code_fields.h"
#include "psreg/reg_status.h"
#include "psreg/urc.h"

namespace {

enum class cond : int8_t {
    ANY,
    NO,
    YES
};
enum class line : uint8_t {
    NONE,
    CODE,
    WIFI_GONE,
    WIFI_REACH
};

struct notify_rule {
    cond wfc;  // the operator is a Wi-Fi-calling operator
    cond now;  // registered after this code
    cond was;  // registered before it
    cond wifi; // Wi-Fi connected
    cond data; // mobile data on
    line first;
    line second;
};

// The first row that matches decides.
constexpr notify_rule kNotifyRules[] = {
    {cond::NO, cond::ANY, cond::ANY, cond::ANY, cond::ANY, line::CODE, line::NONE},
    {cond::YES, cond::YES, cond::NO, cond::YES, cond::ANY, line::WIFI_GONE, line::CODE},
    {cond::YES, cond::YES, cond::ANY, cond::ANY, cond::ANY, line::CODE, line::NONE},
    {cond::YES, cond::NO, cond::ANY, cond::NO, cond::ANY, line::CODE, line::NONE},
    {cond::YES, cond::NO, cond::ANY, cond::ANY, cond::NO, line::CODE, line::NONE},
    {cond::YES, cond::NO, cond::YES, cond::YES, cond::YES, line::CODE, line::WIFI_REACH},
    {cond::YES, cond::NO, cond::NO, cond::YES, cond::YES, line::NONE, line::NONE},
};

constexpr bool matches(cond c, bool value) {
    return c == cond::ANY || (c == cond::YES) == value;
}

constexpr const notify_rule *find_rule(bool wfc, bool now, bool was, bool wifi, bool data) {
    for (const notify_rule &rule : kNotifyRules) {
        if (matches(rule.wfc, wfc) && matches(rule.now, now) && matches(rule.was, was) &&
            matches(rule.wifi, wifi) && matches(rule.data, data))
            return &rule;
    }
    return nullptr;
}

// The five conditions as the bits of an index.
constexpr unsigned state_index(bool wfc, bool now, bool was, bool wifi, bool data) {
    return (wfc ? 1U : 0U) | (now ? 2U : 0U) | (was ? 4U : 0U) | (wifi ? 8U : 0U) |
           (data ? 16U : 0U);
}
constexpr unsigned kStates = 32;

constexpr const notify_rule *rule_of_index(unsigned bits) {
    return find_rule((bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0,
                     (bits & 16) != 0);
}

constexpr bool every_state_has_a_rule() {
    for (unsigned bits = 0; bits < kStates; bits++) {
        if (rule_of_index(bits) == nullptr)
            return false;
    }
    return true;
}
static_assert(every_state_has_a_rule(), "a registration change without a rule");

// The rows above resolved for each state once, at compile time, so a code
// looks its rule up instead of walking them.
constexpr std::array<notify_rule, kStates> kRuleOfState = [] {
    std::array<notify_rule, kStates> rules{};
    for (unsigned bits = 0; bits < kStates; bits++)
        rules[bits] = *rule_of_index(bits);
    return rules;
}();

void send_line(tafe_task_t *task, const nwmngr_priv_t *priv, line which, const char *code_line) {
    switch (which) {
    case line::NONE:
        return;
    case line::CODE:
        nwmngr_send_ps_reg_state_notify(task, priv->ps_state, priv->wifi_state, code_line);
        return;
    case line::WIFI_GONE:
        nwmngr_send_ps_reg_state_notify(task, priv->ps_state, priv->wifi_state,
                                        PS_REG_LINE_WIFI_GONE);
        return;
    case line::WIFI_REACH:
        nwmngr_send_ps_reg_state_notify(task, priv->ps_state, priv->wifi_state,
                                        PS_REG_LINE_WIFI_REACH);
        return;
    }
}

} // namespace

int32_t default_urc_cgreg_cereg(tafe_task_t *task, nwmngr_priv_t *entity_priv, const char *line,
                                uint32_t /*word1*/, uint32_t /*word2*/, tafe_event_t * /*event*/) {
    const int32_t is_wfc_support = nwmngr_is_wfc_support();

    // The fields are views into line, which reaches the listener as it came.
    reg_code_fields fields;
    if (!nwmngr_reg_code_fields(line, fields)) {
        NWMNGR_LOGE("Can't copy the string");
        return -1;
    }
    const int32_t argc = fields.argc;
    const std::string_view state = argc > 0 ? fields.argv[0] : std::string_view("");

    NWMNGR_LOGD(
        "data = (%s), argc = %d, state = (%.*s), entity_priv->wifi_state = %d, data_state = %d "
        "is_wfc_support = %d",
        line, argc, static_cast<int>(state.size()), state.data(), entity_priv->wifi_state,
        entity_priv->data_state, is_wfc_support);
    if (argc == 0)
        return 0;

    const int32_t was = nwmngr_is_registered(entity_priv->ps_state);
    entity_priv->ps_state = static_cast<int32_t>(nwmngr_reg_code_status(fields));
    const int32_t now = nwmngr_is_registered(entity_priv->ps_state);
    NWMNGR_LOGD("ps state  %d -> %d", was, now);

    const notify_rule &rule =
        kRuleOfState[state_index(is_wfc_support != 0, now != 0, was != 0,
                                 entity_priv->wifi_state != 0, entity_priv->data_state != 0)];
    send_line(task, entity_priv, rule.first, line);
    send_line(task, entity_priv, rule.second, line);
    return 0;
}
