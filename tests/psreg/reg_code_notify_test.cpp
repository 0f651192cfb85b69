// A registration code from the AT manager (event 104) and what the listener
// (task 201) hears of it: the decision between the modem's line and the
// synthesised "+CGREG: 98" / "+CGREG: 99", and their records.
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "atcmd/atcmd_wire.h"
#include "base/nwmngr_ids.h"
#include "platform/cutils/property_host.h"
#include "psreg/urc.h"
#include "tests/psreg/psreg_fixture.h"
#include "tests/support/event_leak_check.h"
#include "tests/support/log_capture.h"

namespace psreg_test {
namespace {

using nwmngr_test::EventLeakCheck;
using nwmngr_test::LogCapture;

struct code_case {
    const char *name;
    wfc_operator op;
    int32_t ps_before;
    int32_t wifi;
    int32_t data;
    const char *code;
    int32_t ps_after;
    std::vector<notification> sent;
};

std::ostream &operator<<(std::ostream &os, const code_case &c) {
    return os << c.name;
}

const code_case kCodeCases[] = {
    // Not a Wi-Fi-calling operator: the line, whatever Wi-Fi and data are.
    {.name = "other_op_registers",
     .op = wfc_operator::no,
     .ps_before = -1,
     .wifi = 1,
     .data = 1,
     .code = "+CGREG: 5",
     .ps_after = 5,
     .sent = {{.line = "+CGREG: 5", .stat = 5, .wifi_state = 1}}},
    {.name = "other_op_loses_registration",
     .op = wfc_operator::no,
     .ps_before = 1,
     .wifi = 1,
     .data = 1,
     .code = "+CGREG: 0",
     .ps_after = 0,
     .sent = {{.line = "+CGREG: 0", .stat = 0, .wifi_state = 1}}},
    {.name = "other_op_stays_unregistered",
     .op = wfc_operator::no,
     .ps_before = 2,
     .wifi = 1,
     .data = 1,
     .code = "+CEREG: 2",
     .ps_after = 2,
     .sent = {{.line = "+CEREG: 2", .stat = 2, .wifi_state = 1}}},

    // Registered now, not before, Wi-Fi on: the Wi-Fi path ends first.
    {.name = "first_code_registers_over_wifi",
     .op = wfc_operator::yes,
     .ps_before = -1,
     .wifi = 1,
     .data = 0,
     .code = "+CEREG: 1",
     .ps_after = 1,
     .sent = {{.line = "+CGREG: 98", .stat = 1, .wifi_state = 1},
              {.line = "+CEREG: 1", .stat = 1, .wifi_state = 1}}},
    {.name = "registers_over_wifi_with_data",
     .op = wfc_operator::yes,
     .ps_before = 2,
     .wifi = 1,
     .data = 1,
     .code = "+CGREG: 5,\"1A2B\",\"01C3A1F0\",2",
     .ps_after = 5,
     .sent = {{.line = "+CGREG: 98", .stat = 5, .wifi_state = 1},
              {.line = "+CGREG: 5,\"1A2B\",\"01C3A1F0\",2", .stat = 5, .wifi_state = 1}}},
    // Registered now, any other case: the line.
    {.name = "stays_registered_over_wifi",
     .op = wfc_operator::yes,
     .ps_before = 1,
     .wifi = 1,
     .data = 1,
     .code = "+CGREG: 1",
     .ps_after = 1,
     .sent = {{.line = "+CGREG: 1", .stat = 1, .wifi_state = 1}}},
    {.name = "registers_without_wifi",
     .op = wfc_operator::yes,
     .ps_before = 2,
     .wifi = 0,
     .data = 1,
     .code = "+CGREG: 1",
     .ps_after = 1,
     .sent = {{.line = "+CGREG: 1", .stat = 1, .wifi_state = 0}}},

    // Not registered now, Wi-Fi or data off: the line.
    {.name = "loses_registration_without_wifi",
     .op = wfc_operator::yes,
     .ps_before = 1,
     .wifi = 0,
     .data = 1,
     .code = "+CGREG: 0",
     .ps_after = 0,
     .sent = {{.line = "+CGREG: 0", .stat = 0, .wifi_state = 0}}},
    {.name = "loses_registration_without_data",
     .op = wfc_operator::yes,
     .ps_before = 1,
     .wifi = 1,
     .data = 0,
     .code = "+CGREG: 0",
     .ps_after = 0,
     .sent = {{.line = "+CGREG: 0", .stat = 0, .wifi_state = 1}}},
    // Not registered now, Wi-Fi and data on, registered before: Wi-Fi takes over.
    {.name = "loses_registration_to_wifi",
     .op = wfc_operator::yes,
     .ps_before = 1,
     .wifi = 1,
     .data = 1,
     .code = "+CGREG: 0",
     .ps_after = 0,
     .sent = {{.line = "+CGREG: 0", .stat = 0, .wifi_state = 1},
              {.line = "+CGREG: 99", .stat = 0, .wifi_state = 1}}},
    {.name = "cereg_loses_registration_to_wifi",
     .op = wfc_operator::yes,
     .ps_before = 5,
     .wifi = 1,
     .data = 1,
     .code = "+CEREG: 2,\"2B3C\",\"0A1B2C3D\",7",
     .ps_after = 2,
     .sent = {{.line = "+CEREG: 2,\"2B3C\",\"0A1B2C3D\",7", .stat = 2, .wifi_state = 1},
              {.line = "+CGREG: 99", .stat = 2, .wifi_state = 1}}},
    {.name = "status_without_digits_reads_as_zero",
     .op = wfc_operator::yes,
     .ps_before = 1,
     .wifi = 1,
     .data = 1,
     .code = "+CGREG: x",
     .ps_after = 0,
     .sent = {{.line = "+CGREG: x", .stat = 0, .wifi_state = 1},
              {.line = "+CGREG: 99", .stat = 0, .wifi_state = 1}}},
    // A status past 32 bits saturates to -1, which is not registered, rather
    // than wrap into 1 or 5.
    {.name = "status_past_32_bits_is_not_registered",
     .op = wfc_operator::yes,
     .ps_before = 1,
     .wifi = 1,
     .data = 1,
     .code = "+CGREG: 4294967297",
     .ps_after = -1,
     .sent = {{.line = "+CGREG: 4294967297", .stat = -1, .wifi_state = 1},
              {.line = "+CGREG: 99", .stat = -1, .wifi_state = 1}}},
    {.name = "negative_status_past_32_bits_is_not_registered",
     .op = wfc_operator::no,
     .ps_before = -1,
     .wifi = 0,
     .data = 0,
     .code = "+CEREG: -4294967291,\"2B3C\"",
     .ps_after = -1,
     .sent = {{.line = "+CEREG: -4294967291,\"2B3C\"", .stat = -1, .wifi_state = 0}}},
    // Not registered before or after, Wi-Fi and data on: the listener already
    // believes in the Wi-Fi path, and hears nothing.
    {.name = "stays_unregistered_over_wifi",
     .op = wfc_operator::yes,
     .ps_before = 2,
     .wifi = 1,
     .data = 1,
     .code = "+CGREG: 0",
     .ps_after = 0,
     .sent = {}},
    {.name = "first_code_unregistered_over_wifi",
     .op = wfc_operator::yes,
     .ps_before = -1,
     .wifi = 1,
     .data = 1,
     .code = "+CGREG: 3",
     .ps_after = 3,
     .sent = {}},

    // Nothing after the colon: no fields, nothing changes, nothing is sent.
    {.name = "code_without_fields",
     .op = wfc_operator::yes,
     .ps_before = 1,
     .wifi = 1,
     .data = 1,
     .code = "+CGREG:",
     .ps_after = 1,
     .sent = {}},
    {.name = "code_cut_before_its_colon",
     .op = wfc_operator::no,
     .ps_before = 5,
     .wifi = 0,
     .data = 0,
     .code = "+CEREG",
     .ps_after = 5,
     .sent = {}},
    // The line is taken from its '+'; a longer name is handled as +CGREG.
    {.name = "text_before_the_prefix",
     .op = wfc_operator::no,
     .ps_before = -1,
     .wifi = 0,
     .data = 0,
     .code = "\r\n+CGREG: 1",
     .ps_after = 1,
     .sent = {{.line = "+CGREG: 1", .stat = 1, .wifi_state = 0}}},
    {.name = "longer_name_with_the_prefix",
     .op = wfc_operator::no,
     .ps_before = 1,
     .wifi = 0,
     .data = 0,
     .code = "+CGREGX: 1",
     .ps_after = 0,
     .sent = {{.line = "+CGREGX: 1", .stat = 0, .wifi_state = 0}}},
    // The parameters start right after the colon; the blank is not counted on.
    {.name = "cgreg_without_blank",
     .op = wfc_operator::no,
     .ps_before = -1,
     .wifi = 0,
     .data = 0,
     .code = "+CGREG:1",
     .ps_after = 1,
     .sent = {{.line = "+CGREG:1", .stat = 1, .wifi_state = 0}}},
    {.name = "cereg_without_blank",
     .op = wfc_operator::no,
     .ps_before = -1,
     .wifi = 0,
     .data = 0,
     .code = "+CEREG:5,\"2B3C\",\"0A1B2C3D\",7",
     .ps_after = 5,
     .sent = {{.line = "+CEREG:5,\"2B3C\",\"0A1B2C3D\",7", .stat = 5, .wifi_state = 0}}},
};

class RegistrationCode : public PsregTest, public testing::WithParamInterface<code_case> {};

// The case's code, sent as event 104 to an entity in the case's state (the
// device set up already): what the listener heard, and the state words after.
struct code_outcome {
    std::vector<notification> sent;
    int32_t ps_state = 0;
    int32_t wifi_state = 0;
    int32_t data_state = 0;
};

code_outcome send_code(const code_case &c) {
    code_outcome out;
    PeerTask listener(TASK_ID_PS_REG_LISTENER);
    PeerTask source(kCodeSourceTask);
    EXPECT_TRUE(listener.ok() && source.ok());
    RunningEntity entity;
    EXPECT_TRUE(entity.ok());
    if (!entity.ok())
        return out;

    // Set while the main task waits for its next event; the send orders it.
    entity.priv().ps_state = c.ps_before;
    entity.priv().wifi_state = c.wifi;
    entity.priv().data_state = c.data;
    send_to_entity(source, EVENT_NWMNGR_URC, urc_payload(c.code));

    out.sent = take_notifications(listener);
    out.ps_state = entity.priv().ps_state;
    out.wifi_state = entity.priv().wifi_state;
    out.data_state = entity.priv().data_state;
    return out;
}

TEST_P(RegistrationCode, NotifiesTheListenerAsTheRulesSay) {
    const code_case &c = GetParam();
    EventLeakCheck leaks;
    set_device(c.op);
    const code_outcome got = send_code(c);
    EXPECT_EQ(got.sent, c.sent);
    EXPECT_EQ(got.ps_state, c.ps_after);
    EXPECT_EQ(got.wifi_state, c.wifi);
    EXPECT_EQ(got.data_state, c.data);
}

INSTANTIATE_TEST_SUITE_P(DecisionTable, RegistrationCode, testing::ValuesIn(kCodeCases),
                         [](const testing::TestParamInfo<code_case> &info) {
                             return info.param.name;
                         });

// "+C5GREG" with persist.nwmngr.c5greg_support on: handled as "+CEREG" is,
// its parameters read after its own prefix and colon, in each of the
// report modes' forms (27.007: n 1 stat; n 2 also tac, ci, AcT and the
// allowed NSSAI; n 3 also cause_type and reject_cause).  Off, no row takes
// it: "unknown urc", and nothing changes.
const code_case k5gsCodeCases[] = {
    {.name = "mode1_registers",
     .op = wfc_operator::no,
     .ps_before = -1,
     .wifi = 0,
     .data = 0,
     .code = "+C5GREG: 1",
     .ps_after = 1,
     .sent = {{.line = "+C5GREG: 1", .stat = 1, .wifi_state = 0}}},
    {.name = "mode2_registers",
     .op = wfc_operator::no,
     .ps_before = 0,
     .wifi = 0,
     .data = 0,
     .code = "+C5GREG: 1,\"00A1B2\",\"00A1B2C3D\",11,2,\"01\"",
     .ps_after = 1,
     .sent = {{.line = "+C5GREG: 1,\"00A1B2\",\"00A1B2C3D\",11,2,\"01\"",
               .stat = 1,
               .wifi_state = 0}}},
    {.name = "mode3_roaming",
     .op = wfc_operator::no,
     .ps_before = 0,
     .wifi = 1,
     .data = 0,
     .code = "+C5GREG: 5,\"00A1B2\",\"00A1B2C3D\",11,5,\"01.000001\",0,0",
     .ps_after = 5,
     .sent = {{.line = "+C5GREG: 5,\"00A1B2\",\"00A1B2C3D\",11,5,\"01.000001\",0,0",
               .stat = 5,
               .wifi_state = 1}}},
    {.name = "mode3_denied_without_location",
     .op = wfc_operator::no,
     .ps_before = 1,
     .wifi = 0,
     .data = 0,
     .code = "+C5GREG: 3,,,,,,0,7",
     .ps_after = 3,
     .sent = {{.line = "+C5GREG: 3,,,,,,0,7", .stat = 3, .wifi_state = 0}}},
    // Registered for emergency services only is not registered.
    {.name = "emergency_only",
     .op = wfc_operator::no,
     .ps_before = 1,
     .wifi = 0,
     .data = 0,
     .code = "+C5GREG: 8",
     .ps_after = 8,
     .sent = {{.line = "+C5GREG: 8", .stat = 8, .wifi_state = 0}}},
    // The same notification rules as for the other two codes.
    {.name = "registers_over_wifi",
     .op = wfc_operator::yes,
     .ps_before = 0,
     .wifi = 1,
     .data = 1,
     .code = "+C5GREG: 1,\"00A1B2\",\"00A1B2C3D\",11",
     .ps_after = 1,
     .sent = {{.line = "+CGREG: 98", .stat = 1, .wifi_state = 1},
              {.line = "+C5GREG: 1,\"00A1B2\",\"00A1B2C3D\",11", .stat = 1, .wifi_state = 1}}},
    {.name = "loses_registration_to_wifi",
     .op = wfc_operator::yes,
     .ps_before = 1,
     .wifi = 1,
     .data = 1,
     .code = "+C5GREG: 0",
     .ps_after = 0,
     .sent = {{.line = "+C5GREG: 0", .stat = 0, .wifi_state = 1},
              {.line = "+CGREG: 99", .stat = 0, .wifi_state = 1}}},
    {.name = "stays_unregistered_over_wifi",
     .op = wfc_operator::yes,
     .ps_before = 2,
     .wifi = 1,
     .data = 1,
     .code = "+C5GREG: 0",
     .ps_after = 0,
     .sent = {}},
    {.name = "without_fields",
     .op = wfc_operator::no,
     .ps_before = 5,
     .wifi = 0,
     .data = 0,
     .code = "+C5GREG:",
     .ps_after = 5,
     .sent = {}},
    {.name = "after_text_before_the_prefix",
     .op = wfc_operator::no,
     .ps_before = -1,
     .wifi = 0,
     .data = 0,
     .code = "\r\n+C5GREG: 5",
     .ps_after = 5,
     .sent = {{.line = "+C5GREG: 5", .stat = 5, .wifi_state = 0}}},
    // Without the blank the status stands right at its offset, one further
    // than for the other two codes.
    {.name = "mode1_without_blank",
     .op = wfc_operator::no,
     .ps_before = -1,
     .wifi = 0,
     .data = 0,
     .code = "+C5GREG:1",
     .ps_after = 1,
     .sent = {{.line = "+C5GREG:1", .stat = 1, .wifi_state = 0}}},
    {.name = "mode2_without_blank",
     .op = wfc_operator::no,
     .ps_before = 0,
     .wifi = 0,
     .data = 0,
     .code = "+C5GREG:5,\"00A1B2\",\"00A1B2C3D\",11,2,\"01\"",
     .ps_after = 5,
     .sent = {{.line = "+C5GREG:5,\"00A1B2\",\"00A1B2C3D\",11,2,\"01\"",
               .stat = 5,
               .wifi_state = 0}}},
    {.name = "mode3_without_blank",
     .op = wfc_operator::no,
     .ps_before = 1,
     .wifi = 0,
     .data = 0,
     .code = "+C5GREG:3,,,,,,0,7",
     .ps_after = 3,
     .sent = {{.line = "+C5GREG:3,,,,,,0,7", .stat = 3, .wifi_state = 0}}},
};

class FiveGsCode : public PsregTest,
                   public testing::WithParamInterface<std::tuple<code_case, bool>> {};

TEST_P(FiveGsCode, HandledAsCeregOnlyWithTheSettingOn) {
    const auto &[c, on] = GetParam();
    EventLeakCheck leaks;
    set_device(c.op);
    if (on) {
        ASSERT_EQ(property_set("persist.nwmngr.c5greg_support", "1"), 0);
    }
    LogCapture log;
    const code_outcome got = send_code(c);
    if (on) {
        EXPECT_EQ(got.sent, c.sent);
        EXPECT_EQ(got.ps_state, c.ps_after);
        EXPECT_EQ(log.count("unknown urc"), 0u) << log.dump();
    } else {
        EXPECT_EQ(got.sent, std::vector<notification>{});
        EXPECT_EQ(got.ps_state, c.ps_before);
        EXPECT_EQ(log.count(std::string("unknown urc ") + c.code + "\n"), 1u) << log.dump();
    }
}

INSTANTIATE_TEST_SUITE_P(ReportModes, FiveGsCode,
                         testing::Combine(testing::ValuesIn(k5gsCodeCases), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<code_case, bool>> &info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_on" : "_off");
                         });

using RegistrationCodeEdges = PsregTest;

// Without ePDG nobody is told, but the state still follows every code.
TEST_F(RegistrationCodeEdges, DeviceWithoutEpdgTracksStateAndSendsNothing) {
    EventLeakCheck leaks;
    set_device(wfc_operator::yes, epdg::unsupported);
    LogCapture log;
    PeerTask listener(TASK_ID_PS_REG_LISTENER);
    PeerTask source(kCodeSourceTask);
    RunningEntity entity;
    ASSERT_TRUE(entity.ok());

    entity.priv().wifi_state = 1;
    entity.priv().data_state = 1;
    send_to_entity(source, EVENT_NWMNGR_URC, urc_payload("+CGREG: 1")); // 98, then the line
    send_to_entity(source, EVENT_NWMNGR_URC, urc_payload("+CEREG: 0")); // the line, then 99
    wait_idle();
    EXPECT_EQ(entity.priv().ps_state, 0);
    EXPECT_EQ(log.count("epdg not support"), 4u) << log.dump();
    EXPECT_EQ(listener.count(), 0u);
}

// The operator's properties may change while the entity runs (a new SIM):
// each code looks its operator up again and follows that operator's rules.
TEST_F(RegistrationCodeEdges, OperatorIsLookedUpOnEveryCode) {
    EventLeakCheck leaks;
    set_device(wfc_operator::no);
    PeerTask listener(TASK_ID_PS_REG_LISTENER);
    PeerTask source(kCodeSourceTask);
    RunningEntity entity;
    ASSERT_TRUE(entity.ok());
    entity.priv().ps_state = 1;
    entity.priv().wifi_state = 1;
    entity.priv().data_state = 1;

    // Registration won and lost over Wi-Fi: the line alone for the other
    // operator, 98 or 99 besides it for the Wi-Fi-calling one.
    struct step {
        const char *sbp;
        const char *code;
        std::vector<notification> sent;
    };
    const step steps[] = {
        {.sbp = "9",
         .code = "+CGREG: 0",
         .sent = {{.line = "+CGREG: 0", .stat = 0, .wifi_state = 1}}},
        {.sbp = "8",
         .code = "+CGREG: 1",
         .sent = {{.line = "+CGREG: 98", .stat = 1, .wifi_state = 1},
                  {.line = "+CGREG: 1", .stat = 1, .wifi_state = 1}}},
        {.sbp = "8",
         .code = "+CGREG: 0",
         .sent = {{.line = "+CGREG: 0", .stat = 0, .wifi_state = 1},
                  {.line = "+CGREG: 99", .stat = 0, .wifi_state = 1}}},
        {.sbp = "9",
         .code = "+CGREG: 1",
         .sent = {{.line = "+CGREG: 1", .stat = 1, .wifi_state = 1}}},
        {.sbp = "9",
         .code = "+CGREG: 0",
         .sent = {{.line = "+CGREG: 0", .stat = 0, .wifi_state = 1}}},
    };
    for (const auto &[sbp, code, sent] : steps) {
        SCOPED_TRACE(std::string("persist.radio.sim.sbp ") + sbp + ", " + code);
        ASSERT_EQ(property_set("persist.radio.sim.sbp", sbp), 0);
        send_to_entity(source, EVENT_NWMNGR_URC, urc_payload(code));
        EXPECT_EQ(take_notifications(listener), sent);
    }
}

TEST_F(RegistrationCodeEdges, LongLineReachesTheListenerCutTo127Characters) {
    EventLeakCheck leaks;
    set_device(wfc_operator::no);
    PeerTask listener(TASK_ID_PS_REG_LISTENER);
    PeerTask source(kCodeSourceTask);
    RunningEntity entity;
    ASSERT_TRUE(entity.ok());

    const std::string code = "+CGREG: 1," + std::string(190, 'A');
    ASSERT_EQ(code.size(), 200u);
    send_to_entity(source, EVENT_NWMNGR_URC, urc_payload(code));
    const std::vector<notification> sent = take_notifications(listener);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].line, code.substr(0, 127));
    EXPECT_EQ(sent[0].stat, 1);
}

// The line's private copy holds the largest text the modem manager delivers:
// such a code is handled like any other, and even a longer payload text is
// read only that far.
TEST_F(RegistrationCodeEdges, LongestCodeTextIsCopiedAndHandled) {
    EventLeakCheck leaks;
    set_device(wfc_operator::no);
    PeerTask listener(TASK_ID_PS_REG_LISTENER);
    PeerTask source(kCodeSourceTask);
    RunningEntity entity;
    ASSERT_TRUE(entity.ok());

    const std::string longest = "+CGREG: 1," + std::string(ATCMD_URC_TEXT_MAX - 1 - 10, 'A');
    ASSERT_EQ(longest.size(), ATCMD_URC_TEXT_MAX - 1);
    const std::string too_long = "+CGREG: 5," + std::string(3000, 'B');
    send_to_entity(source, EVENT_NWMNGR_URC, urc_payload(longest));
    send_to_entity(source, EVENT_NWMNGR_URC, urc_payload(too_long));
    EXPECT_EQ(take_notifications(listener),
              (std::vector<notification>{{longest.substr(0, 127), 1, 0},
                                         {too_long.substr(0, 127), 5, 0}}));
    EXPECT_EQ(entity.priv().ps_state, 5);
}

// A line handed to the dispatch directly is not bounded by any payload; one
// longer than the private copy holds is refused whole, not cut: its status
// could be anywhere in what a cut would drop.
TEST_F(RegistrationCodeEdges, LineLongerThanTheCopyIsNotCopied) {
    EventLeakCheck leaks;
    set_device(wfc_operator::no);
    LogCapture log;
    PeerTask listener(TASK_ID_PS_REG_LISTENER);
    RunningEntity entity;
    ASSERT_TRUE(entity.ok());
    nwmngr_priv_t &priv = entity.priv();
    priv.ps_state = 1;

    // Called here while the main task waits for events, as its case for
    // event 104 would call it.
    const std::string line = "+CGREG: 0," + std::string(ATCMD_URC_TEXT_MAX - 10, 'C');
    ASSERT_EQ(line.size(), ATCMD_URC_TEXT_MAX);
    EXPECT_EQ(nw_handle_default_urc(&priv.task, &priv, line.c_str(), 1, 0, nullptr), -1);
    wait_idle();
    EXPECT_EQ(log.count("Can't copy the string"), 1u) << log.dump();
    EXPECT_EQ(priv.ps_state, 1);
    EXPECT_EQ(listener.count(), 0u);
}

// The code's text is read only within the payload: a text without its zero
// ends with the payload (an overread shows under AddressSanitizer).
TEST_F(RegistrationCodeEdges, TextWithoutItsZeroEndsWithThePayload) {
    EventLeakCheck leaks;
    set_device(wfc_operator::no);
    PeerTask listener(TASK_ID_PS_REG_LISTENER);
    PeerTask source(kCodeSourceTask);
    RunningEntity entity;
    ASSERT_TRUE(entity.ok());

    send_to_entity(source, EVENT_NWMNGR_URC, urc_payload("+CGREG: 5", false));
    EXPECT_EQ(take_notifications(listener), (std::vector<notification>{{"+CGREG: 5", 5, 0}}));
    EXPECT_EQ(entity.priv().ps_state, 5);
}

TEST_F(RegistrationCodeEdges, PayloadWithoutTextIsDropped) {
    EventLeakCheck leaks;
    set_device(wfc_operator::no);
    LogCapture log;
    PeerTask listener(TASK_ID_PS_REG_LISTENER);
    PeerTask source(kCodeSourceTask);
    RunningEntity entity;
    ASSERT_TRUE(entity.ok());

    const std::vector<uint8_t> header_only = urc_payload("", false);
    const std::vector<std::vector<uint8_t>> payloads = {{}, {1, 2, 3}, header_only};
    for (const auto &payload : payloads)
        send_to_entity(source, EVENT_NWMNGR_URC, payload);
    wait_idle();
    EXPECT_EQ(log.count("Can't get the urc"), payloads.size()) << log.dump();
    EXPECT_EQ(listener.count(), 0u);
    EXPECT_EQ(entity.priv().ps_state, -1);
}

TEST_F(RegistrationCodeEdges, TextThatNoRowTakesChangesNothing) {
    EventLeakCheck leaks;
    set_device(wfc_operator::no);
    LogCapture log;
    PeerTask listener(TASK_ID_PS_REG_LISTENER);
    PeerTask source(kCodeSourceTask);
    RunningEntity entity;
    ASSERT_TRUE(entity.ok());

    send_to_entity(source, EVENT_NWMNGR_URC, urc_payload("CGREG: 1"));
    send_to_entity(source, EVENT_NWMNGR_URC, urc_payload("+CSQ: 20,99"));
    send_to_entity(source, EVENT_NWMNGR_URC, urc_payload("+CGRE: 1"));
    wait_idle();
    EXPECT_EQ(log.count("starting point not found CGREG: 1\n"), 1u) << log.dump();
    EXPECT_EQ(log.count("unknown urc +CSQ: 20,99\n"), 1u) << log.dump();
    EXPECT_EQ(log.count("unknown urc +CGRE: 1\n"), 1u) << log.dump();
    EXPECT_EQ(listener.count(), 0u);
    EXPECT_EQ(entity.priv().ps_state, -1);
}

} // namespace
} // namespace psreg_test
