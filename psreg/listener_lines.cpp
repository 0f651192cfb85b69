#include "psreg/listener_lines.h"

#include <stddef.h>

#include <algorithm>
#include <array>
#include <iterator>

namespace {

enum class cond : uint8_t {
    ANY,
    NO,
    YES
};

struct listener_rule {
    listener_input input;
    cond wfc;
    cond was;
    cond now;
    cond wifi;
    cond data;
    listener_lines lines;
};

using enum cond;
using enum listener_input;
using enum listener_line;

// Each row: the input, the facts wfc, was, now, wifi and data, and the lines.
// For each input the first of its rows that matches decides.
constexpr listener_rule kListenerRules[] = {
    // A code: the line alone, unless a Wi-Fi-calling operator's registration
    // meets a connected Wi-Fi; registering then ends the Wi-Fi path first,
    // and losing the registration with data on hands over to Wi-Fi after it.
    {REG_CODE, NO, ANY, ANY, ANY, ANY, {CODE, NONE}},
    {REG_CODE, YES, NO, YES, YES, ANY, {WIFI_GONE, CODE}},
    {REG_CODE, YES, ANY, YES, ANY, ANY, {CODE, NONE}},
    {REG_CODE, YES, ANY, NO, NO, ANY, {CODE, NONE}},
    {REG_CODE, YES, ANY, NO, ANY, NO, {CODE, NONE}},
    {REG_CODE, YES, YES, NO, YES, YES, {CODE, WIFI_REACH}},
    {REG_CODE, YES, NO, NO, YES, YES, {NONE, NONE}},

    // Every indication that qualifies is passed on, a repeated one too.
    {WIFI_STATE, YES, ANY, NO, YES, YES, {WIFI_REACH, NONE}},
    {WIFI_STATE, YES, ANY, NO, NO, YES, {WIFI_GONE, NONE}},
    {WIFI_STATE, ANY, ANY, ANY, ANY, ANY, {NONE, NONE}},

    // A data switch over Wi-Fi while not registered, whatever the operator.
    {DATA_TURNED_ON, ANY, ANY, NO, YES, ANY, {WIFI_REACH, NONE}},
    {DATA_TURNED_ON, ANY, ANY, ANY, ANY, ANY, {NONE, NONE}},
    {DATA_TURNED_OFF, ANY, ANY, NO, YES, ANY, {WIFI_GONE, NONE}},
    {DATA_TURNED_OFF, ANY, ANY, ANY, ANY, ANY, {NONE, NONE}},
    {DATA_UNCHANGED, ANY, ANY, ANY, ANY, ANY, {NONE, NONE}},
};

constexpr size_t kInputs = static_cast<size_t>(DATA_UNCHANGED) + 1;

constexpr bool matches(cond c, bool value) {
    return c == ANY || (c == YES) == value;
}

constexpr const listener_rule *find_rule(listener_input input, const listener_facts &facts) {
    for (const listener_rule &rule : kListenerRules) {
        if (rule.input == input && matches(rule.wfc, facts.wfc) && matches(rule.was, facts.was) &&
            matches(rule.now, facts.now) && matches(rule.wifi, facts.wifi) &&
            matches(rule.data, facts.data))
            return &rule;
    }
    return nullptr;
}

// The five facts as the bits of an index.
enum fact_bit : unsigned {
    WFC_BIT = 1,
    WAS_BIT = 2,
    NOW_BIT = 4,
    WIFI_BIT = 8,
    DATA_BIT = 16,
};
constexpr unsigned kStates = 32;

constexpr unsigned state_index(const listener_facts &facts) {
    return (facts.wfc ? WFC_BIT : 0U) | (facts.was ? WAS_BIT : 0U) | (facts.now ? NOW_BIT : 0U) |
           (facts.wifi ? WIFI_BIT : 0U) | (facts.data ? DATA_BIT : 0U);
}

constexpr listener_facts facts_of_index(unsigned bits) {
    return {(bits & WFC_BIT) != 0, (bits & WAS_BIT) != 0, (bits & NOW_BIT) != 0,
            (bits & WIFI_BIT) != 0, (bits & DATA_BIT) != 0};
}

constexpr const listener_rule *rule_of(size_t input, unsigned bits) {
    return find_rule(static_cast<listener_input>(input), facts_of_index(bits));
}

constexpr bool every_state_has_a_rule() {
    for (size_t input = 0; input < kInputs; input++) {
        for (unsigned bits = 0; bits < kStates; bits++) {
            if (rule_of(input, bits) == nullptr)
                return false;
        }
    }
    return true;
}
static_assert(every_state_has_a_rule(), "an input and a state without a rule");

// Whether a fact never changes the lines of an input.
constexpr bool ignores(listener_input input, fact_bit fact) {
    const auto index = static_cast<size_t>(input);
    for (unsigned bits = 0; bits < kStates; bits++) {
        if (rule_of(index, bits)->lines != rule_of(index, bits ^ fact)->lines)
            return false;
    }
    return true;
}
// The data switch's handler does not ask for the operator at all.
static_assert(ignores(DATA_TURNED_ON, WFC_BIT) && ignores(DATA_TURNED_OFF, WFC_BIT) &&
                  ignores(DATA_UNCHANGED, WFC_BIT),
              "a data switch decides without the operator");
static_assert(ignores(WIFI_STATE, WAS_BIT) && ignores(DATA_TURNED_ON, WAS_BIT) &&
                  ignores(DATA_TURNED_OFF, WAS_BIT) && ignores(DATA_UNCHANGED, WAS_BIT),
              "only a code changes the registration");

constexpr bool only_a_code_has_its_own_line() {
    // Not std::ranges: libc++ 14, as platform trees carry it, lacks its algorithms.
    return std::all_of(std::begin(kListenerRules), std::end(kListenerRules),
                       [](const listener_rule &rule) {
                           return rule.input == REG_CODE ||
                                  (rule.lines.first != CODE && rule.lines.second != CODE);
                       });
}
static_assert(only_a_code_has_its_own_line(), "a Wi-Fi or data change has no line of its own");

// The rows above resolved for every input and state once, at compile time,
// so an input looks its lines up instead of walking them.
constexpr std::array<std::array<listener_lines, kStates>, kInputs> kLinesOfState = [] {
    std::array<std::array<listener_lines, kStates>, kInputs> lines{};
    for (size_t input = 0; input < kInputs; input++) {
        for (unsigned bits = 0; bits < kStates; bits++)
            lines[input][bits] = rule_of(input, bits)->lines;
    }
    return lines;
}();

} // namespace

listener_lines nwmngr_listener_lines(listener_input input, const listener_facts &facts) {
    return kLinesOfState[static_cast<size_t>(input)][state_index(facts)];
}
