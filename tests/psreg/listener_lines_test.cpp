// The listener's lines as decided from the state alone, without the entity:
// the rows for a registration code, a Wi-Fi indication (602) and a data
// switch (806), and their neighbours that must not send.
#include <ostream>

#include <gtest/gtest.h>

#include "psreg/listener_lines.h"

// Beside the type, where the test's printer finds it.
static void PrintTo(const listener_lines &lines, std::ostream *os) {
    const auto name = [](listener_line line) {
        switch (line) {
        case listener_line::NONE:
            return "none";
        case listener_line::CODE:
            return "the code";
        case listener_line::WIFI_GONE:
            return "+CGREG: 98";
        case listener_line::WIFI_REACH:
            return "+CGREG: 99";
        }
        return "?";
    };
    *os << "{" << name(lines.first) << ", " << name(lines.second) << "}";
}

namespace {

using enum listener_input;
using enum listener_line;

struct lines_case {
    const char *name;
    listener_input input;
    listener_facts facts;
    listener_lines lines;
};

const lines_case kCases[] = {
    // A registration code from an operator without Wi-Fi calling: the line.
    {.name = "other_operator_loses_registration_to_wifi",
     .input = REG_CODE,
     .facts = {.wfc = false, .was = true, .now = false, .wifi = true, .data = true},
     .lines = {CODE, NONE}},
    {.name = "other_operator_registers_over_wifi",
     .input = REG_CODE,
     .facts = {.wfc = false, .was = false, .now = true, .wifi = true, .data = true},
     .lines = {CODE, NONE}},
    // Registered now, not before, over Wi-Fi: the Wi-Fi path ends first.
    {.name = "registers_over_wifi",
     .input = REG_CODE,
     .facts = {.wfc = true, .was = false, .now = true, .wifi = true, .data = false},
     .lines = {WIFI_GONE, CODE}},
    {.name = "registers_without_wifi",
     .input = REG_CODE,
     .facts = {.wfc = true, .was = false, .now = true, .wifi = false, .data = true},
     .lines = {CODE, NONE}},
    {.name = "stays_registered_over_wifi",
     .input = REG_CODE,
     .facts = {.wfc = true, .was = true, .now = true, .wifi = true, .data = true},
     .lines = {CODE, NONE}},
    // Not registered now: Wi-Fi takes over only with both Wi-Fi and data.
    {.name = "loses_registration_without_wifi",
     .input = REG_CODE,
     .facts = {.wfc = true, .was = true, .now = false, .wifi = false, .data = true},
     .lines = {CODE, NONE}},
    {.name = "loses_registration_without_data",
     .input = REG_CODE,
     .facts = {.wfc = true, .was = true, .now = false, .wifi = true, .data = false},
     .lines = {CODE, NONE}},
    {.name = "loses_registration_to_wifi",
     .input = REG_CODE,
     .facts = {.wfc = true, .was = true, .now = false, .wifi = true, .data = true},
     .lines = {CODE, WIFI_REACH}},
    {.name = "stays_unregistered_over_wifi",
     .input = REG_CODE,
     .facts = {.wfc = true, .was = false, .now = false, .wifi = true, .data = true},
     .lines = {NONE, NONE}},

    // A Wi-Fi indication, Wi-Fi as it has just set it.
    {.name = "wifi_connects_unregistered_with_data",
     .input = WIFI_STATE,
     .facts = {.wfc = true, .was = false, .now = false, .wifi = true, .data = true},
     .lines = {WIFI_REACH, NONE}},
    {.name = "wifi_disconnects_unregistered_with_data",
     .input = WIFI_STATE,
     .facts = {.wfc = true, .was = false, .now = false, .wifi = false, .data = true},
     .lines = {WIFI_GONE, NONE}},
    {.name = "wifi_while_registered",
     .input = WIFI_STATE,
     .facts = {.wfc = true, .was = true, .now = true, .wifi = true, .data = true},
     .lines = {NONE, NONE}},
    {.name = "wifi_with_data_off",
     .input = WIFI_STATE,
     .facts = {.wfc = true, .was = false, .now = false, .wifi = true, .data = false},
     .lines = {NONE, NONE}},
    {.name = "wifi_other_operator",
     .input = WIFI_STATE,
     .facts = {.wfc = false, .was = false, .now = false, .wifi = true, .data = true},
     .lines = {NONE, NONE}},

    // A data switch, data as it has just set it; the operator plays no part.
    {.name = "data_turned_on_over_wifi",
     .input = DATA_TURNED_ON,
     .facts = {.wfc = true, .was = false, .now = false, .wifi = true, .data = true},
     .lines = {WIFI_REACH, NONE}},
    {.name = "data_turned_on_over_wifi_other_operator",
     .input = DATA_TURNED_ON,
     .facts = {.wfc = false, .was = false, .now = false, .wifi = true, .data = true},
     .lines = {WIFI_REACH, NONE}},
    {.name = "data_turned_off_over_wifi_other_operator",
     .input = DATA_TURNED_OFF,
     .facts = {.wfc = false, .was = false, .now = false, .wifi = true, .data = false},
     .lines = {WIFI_GONE, NONE}},
    {.name = "data_turned_on_while_registered",
     .input = DATA_TURNED_ON,
     .facts = {.wfc = true, .was = true, .now = true, .wifi = true, .data = true},
     .lines = {NONE, NONE}},
    {.name = "data_turned_off_without_wifi",
     .input = DATA_TURNED_OFF,
     .facts = {.wfc = true, .was = false, .now = false, .wifi = false, .data = false},
     .lines = {NONE, NONE}},
    {.name = "data_already_on",
     .input = DATA_UNCHANGED,
     .facts = {.wfc = true, .was = false, .now = false, .wifi = true, .data = true},
     .lines = {NONE, NONE}},
};

TEST(ListenerLines, EachInputGetsTheLinesOfItsRule) {
    for (const lines_case &c : kCases) {
        EXPECT_EQ(nwmngr_listener_lines(c.input, c.facts), c.lines) << c.name;
    }
}

} // namespace
