// The cell-information task through the framework stand-in: the state
// table, where each trigger event ends, answers that are not the
// collection's, overlapping triggers, and the AP MAC answer.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "atcmd/atcmd_codec.h"
#include "base/nwmngr_ids.h"
#include "base/nwmngr_log.h"
#include "cellinfo/trigger_tokens.h"
#include "platform/peers/wpa_test_peer.h"
#include "platform/tafe/tafe_host.h"
#include "tests/cellinfo/cell_info_fixture.h"
#include "tests/support/event_ptr.h"

namespace cellinfo_test {
namespace {

using nwmngr_test::EventPtr;
using nwmngr_test::PeerTask;
using nwmngr_test::record_bytes;

// Good answers, one for each command. Together the first three leave plmn 46692, lac 1A2B, ci
// 01C3A1F0 and a final rat_type of 3, since the number 4 maps to 3. The C2K answer has 1 in its
// first field and gives rat_type 11.
constexpr char kOperator[] = "+EOPS: 0,2,\"46692\",7";
constexpr char kRegistration[] = "+CGREG: 3,1,\"1A2B\",\"01C3A1F0\",2,\"3F\",0,0";
constexpr char kAccessTech[] = "+ECSRA: 4";
constexpr char kC2kCell[] = "+EC2KCELL: 1,13824,65535,1,4660,00A8C0FF,123,283";
// Twelve hex digits, which the entity turns into 02:00:00:00:01:ab when it asks the supplicant.
// The tests register a BSS under that spelling.
constexpr char kMac[] = "0200000001AB";

// The answers that carry a collection of the network through its steps.
std::vector<const char *> walk_script(int32_t rat) {
    // The order follows the commands the entity sends for network 1. Callers index this list by
    // the number of answers given, so a row may not ask for more than three answers here or one
    // for network 3.
    if (rat == 1)
        return {kOperator, kRegistration, kAccessTech};
    if (rat == 3)
        return {kC2kCell};
    // Other networks send no AT command, so there is nothing to answer; a walk above 0 would make
    // at() throw.
    return {};
}

std::span<const uint8_t> text_bytes(const std::string &text) {
    // The span only points into the string. Passing a temporary works because it lives until the
    // end of the full call expression, but the result must not be stored. The string's own
    // terminator is not part of the view, so a caller that wants a zero in the payload appends
    // one.
    return {reinterpret_cast<const uint8_t *>(text.data()), text.size()};
}

// ---------------------------------------------------------------------------
// The state table: a trigger, a few answers that walk the collection to a
// state, then one event, after which a request 809 shows the record.

enum class stimulus {
    none,        // the trigger alone
    at_ok,       // an AT answer with result 0 to the command outstanding
    at_error,    // the same with result 1
    ap_mac,      // the ePDG agent answers the request 705
    stray_ap_mac // an event 706 that no request 705 asked for
};

// The first members say how to reach a state and which event to apply; the others are what must be
// seen afterwards. The text is used by the two AT stimuli alone.
struct state_case {
    const char *name;
    int32_t rat; // the trigger's requested network
    // Not more than walk_script(rat) holds.
    int walk;    // answers of walk_script(rat) given first
    stimulus what;
    const char *text;
    // Put into g_opid before the trigger; -1 stands in the rows in which no AP MAC answer arrives.
    int32_t opid;
    // the record afterwards
    int32_t status;
    // The requested network while a collection runs or after it broke off, and the technology
    // found once status is 0.
    int32_t rat_type;
    const char *ap_mac;
    // AT requests received in all; the trigger still travels with the last
    // of them when next_cmd is set
    size_t commands;
    // Null means that no command is left unanswered, so the trigger event must be gone as well.
    const char *next_cmd;
};

// Status goes 1 after the trigger, 2 after the operator answer, 3 after the registration answer
// and 0 at the end. An error answer leaves status where it was and frees the trigger:
// access_tech_error stays at 3. An event 706 outside a Wi-Fi collection writes ap_mac and changes
// neither status nor rat_type. Networks 0 and 4 are recorded as asked and then stay at status 1
// with nothing sent.
const state_case kStateCases[] = {
    {.name = "trigger_3gpp",
     .rat = 1,
     .walk = 0,
     .what = stimulus::none,
     .text = "",
     .opid = -1,
     .status = 1,
     .rat_type = 1,
     .ap_mac = "",
     .commands = 1,
     .next_cmd = "AT+EOPS=3,2;+EOPS?"},
    {.name = "trigger_c2k",
     .rat = 3,
     .walk = 0,
     .what = stimulus::none,
     .text = "",
     .opid = -1,
     .status = 1,
     .rat_type = 3,
     .ap_mac = "",
     .commands = 1,
     .next_cmd = "AT+EC2KCELL?"},
    {.name = "trigger_wifi",
     .rat = 2,
     .walk = 0,
     .what = stimulus::none,
     .text = "",
     .opid = -1,
     .status = 1,
     .rat_type = 2,
     .ap_mac = "",
     .commands = 0,
     .next_cmd = nullptr},
    {.name = "trigger_0",
     .rat = 0,
     .walk = 0,
     .what = stimulus::none,
     .text = "",
     .opid = -1,
     .status = 1,
     .rat_type = 0,
     .ap_mac = "",
     .commands = 0,
     .next_cmd = nullptr},
    {.name = "trigger_4",
     .rat = 4,
     .walk = 0,
     .what = stimulus::none,
     .text = "",
     .opid = -1,
     .status = 1,
     .rat_type = 4,
     .ap_mac = "",
     .commands = 0,
     .next_cmd = nullptr},
    {.name = "operator",
     .rat = 1,
     .walk = 0,
     .what = stimulus::at_ok,
     .text = kOperator,
     .opid = -1,
     .status = 2,
     .rat_type = 1,
     .ap_mac = "",
     .commands = 2,
     .next_cmd = "AT+CGREG=3;+CGREG?"},
    {.name = "operator_one_field",
     .rat = 1,
     .walk = 0,
     .what = stimulus::at_ok,
     .text = "+EOPS: 0",
     .opid = -1,
     .status = 2,
     .rat_type = 1,
     .ap_mac = "",
     .commands = 2,
     .next_cmd = "AT+CGREG=3;+CGREG?"},
    {.name = "operator_error",
     .rat = 1,
     .walk = 0,
     .what = stimulus::at_error,
     .text = kOperator,
     .opid = -1,
     .status = 1,
     .rat_type = 1,
     .ap_mac = "",
     .commands = 1,
     .next_cmd = nullptr},
    {.name = "registration_4_fields",
     .rat = 1,
     .walk = 1,
     .what = stimulus::at_ok,
     .text = "+CGREG: 2,1,\"1A2B\",\"01C3\"",
     .opid = -1,
     .status = 3,
     .rat_type = 1,
     .ap_mac = "",
     .commands = 3,
     .next_cmd = "AT+ECSRA=3"},
    {.name = "registration_3_fields",
     .rat = 1,
     .walk = 1,
     .what = stimulus::at_ok,
     .text = "+CGREG: 2,1,\"1A2B\"",
     .opid = -1,
     .status = 2,
     .rat_type = 1,
     .ap_mac = "",
     .commands = 2,
     .next_cmd = nullptr},
    {.name = "registration_error",
     .rat = 1,
     .walk = 1,
     .what = stimulus::at_error,
     .text = kRegistration,
     .opid = -1,
     .status = 2,
     .rat_type = 1,
     .ap_mac = "",
     .commands = 2,
     .next_cmd = nullptr},
    {.name = "access_tech",
     .rat = 1,
     .walk = 2,
     .what = stimulus::at_ok,
     .text = "+ECSRA: 5",
     .opid = -1,
     .status = 0,
     .rat_type = 4,
     .ap_mac = "",
     .commands = 3,
     .next_cmd = nullptr},
    {.name = "access_tech_error",
     .rat = 1,
     .walk = 2,
     .what = stimulus::at_error,
     .text = "+ECSRA: 5",
     .opid = -1,
     .status = 3,
     .rat_type = 1,
     .ap_mac = "",
     .commands = 3,
     .next_cmd = nullptr},
    {.name = "c2k_8_fields",
     .rat = 3,
     .walk = 0,
     .what = stimulus::at_ok,
     .text = "+EC2KCELL: 2,1,2,3,4,5,6,7",
     .opid = -1,
     .status = 0,
     .rat_type = 12,
     .ap_mac = "",
     .commands = 1,
     .next_cmd = nullptr},
    {.name = "c2k_7_fields",
     .rat = 3,
     .walk = 0,
     .what = stimulus::at_ok,
     .text = "+EC2KCELL: 2,1,2,3,4,5,6",
     .opid = -1,
     .status = 1,
     .rat_type = 3,
     .ap_mac = "",
     .commands = 1,
     .next_cmd = nullptr},
    {.name = "c2k_error",
     .rat = 3,
     .walk = 0,
     .what = stimulus::at_error,
     .text = kC2kCell,
     .opid = -1,
     .status = 1,
     .rat_type = 3,
     .ap_mac = "",
     .commands = 1,
     .next_cmd = nullptr},
    {.name = "wifi_op112",
     .rat = 2,
     .walk = 0,
     .what = stimulus::ap_mac,
     .text = "",
     .opid = 112,
     .status = 0,
     .rat_type = 5,
     .ap_mac = kMac,
     .commands = 0,
     .next_cmd = nullptr},
    {.name = "wifi_probe_fails",
     .rat = 2,
     .walk = 0,
     .what = stimulus::ap_mac,
     .text = "",
     .opid = 7,
     .status = 0,
     .rat_type = 6,
     .ap_mac = kMac,
     .commands = 0,
     .next_cmd = nullptr},
    {.name = "ap_mac_during_3gpp",
     .rat = 1,
     .walk = 0,
     .what = stimulus::stray_ap_mac,
     .text = "",
     .opid = 112,
     .status = 1,
     .rat_type = 1,
     .ap_mac = kMac,
     .commands = 1,
     .next_cmd = "AT+EOPS=3,2;+EOPS?"},
    {.name = "ap_mac_during_registration",
     .rat = 1,
     .walk = 1,
     .what = stimulus::stray_ap_mac,
     .text = "",
     .opid = 112,
     .status = 2,
     .rat_type = 1,
     .ap_mac = kMac,
     .commands = 2,
     .next_cmd = "AT+CGREG=3;+CGREG?"},
    {.name = "ap_mac_during_c2k",
     .rat = 3,
     .walk = 0,
     .what = stimulus::stray_ap_mac,
     .text = "",
     .opid = 112,
     .status = 1,
     .rat_type = 3,
     .ap_mac = kMac,
     .commands = 1,
     .next_cmd = "AT+EC2KCELL?"},
    {.name = "ap_mac_after_3gpp",
     .rat = 1,
     .walk = 3,
     .what = stimulus::stray_ap_mac,
     .text = "",
     .opid = 112,
     .status = 0,
     .rat_type = 3,
     .ap_mac = kMac,
     .commands = 3,
     .next_cmd = nullptr},
    {.name = "ap_mac_after_c2k",
     .rat = 3,
     .walk = 1,
     .what = stimulus::stray_ap_mac,
     .text = "",
     .opid = 112,
     .status = 0,
     .rat_type = 11,
     .ap_mac = kMac,
     .commands = 1,
     .next_cmd = nullptr},
};

// GoogleTest finds this by the argument's type, so it must stay in the namespace of state_case.
// Without it a failure would print the row as raw bytes.
void PrintTo(const state_case &c, std::ostream *os) {
    *os << c.name;
}

class CellInfoStateTable : public CellInfoTaskTest,
                           public ::testing::WithParamInterface<state_case> {};

// Each row walks to its state, applies one event and reads the record through the task's own
// reply. The request 809 is queued behind the event, so the reply shows the record after the event
// has been handled. The checks after it follow the trigger event, which must be either with the
// outstanding command or freed.
TEST_P(CellInfoStateTable, OneEventInOneState) {
    const state_case &c = GetParam();
    // The operator number matters while the AP MAC answer is handled, so it has to be in place
    // before the trigger can bring that answer about.
    g_opid = c.opid;
    // In the ap_mac rows the agent keeps its answer until the test releases it. In the others it
    // gives none, which is what keeps trigger_wifi at status 1 instead of letting it finish.
    if (c.what == stimulus::ap_mac)
        epdga().hold_answers(true);
    else
        epdga().set_answers(0);
    const long live_before = live_events();

    // The serial is derived from the network, 41 for network 1 and 43 for network 3, so the record
    // can be tied to this trigger.
    trigger(c.rat, 40 + c.rat);
    const std::vector<const char *> script = walk_script(c.rat);
    // Each answer needs the priv_data of the command it belongs to, so the commands are taken one
    // at a time; the last one sent stays unread for the steps below.
    for (int i = 0; i < c.walk; ++i)
        answer(next_command(), script.at(static_cast<size_t>(i)));

    switch (c.what) {
    case stimulus::none:
        break;
    case stimulus::at_ok:
        answer(next_command(), c.text);
        break;
    case stimulus::at_error:
        answer(next_command(), c.text, 1);
        break;
    case stimulus::ap_mac:
        // The answer is released once the request 705 has reached the agent, so the event really
        // is the reply to this collection's request.
        ASSERT_TRUE(epdga().wait_requests(1, 5000));
        epdga().hold_answers(false);
        break;
    case stimulus::stray_ap_mac:
        // The requester sends the 706 itself, because in these rows the agent was either not asked
        // or gives no answer.
        ASSERT_GE(requester().send(TASK_ID_NWMNGR_CELL_INFO, EVENT_EPDGA_QUERY_AP_MAC_RSP,
                                   text_bytes(std::string(kMac) + '\0')),
                  0);
        break;
    }

    const nw_rat_cell_info_t record = fetch();
    EXPECT_EQ(record.status, c.status);
    EXPECT_EQ(record.rat_type, c.rat_type);
    EXPECT_EQ(record.serrial_no, 40 + c.rat);
    EXPECT_STREQ(record.ap_mac, c.ap_mac);

    // The trigger event is the only event left over: it travels with the
    // command outstanding, or it has been freed, once.
    const long bad_frees = tafe_host_bad_frees();
    EXPECT_EQ(commands_received(), c.commands);
    // One request 705 for a Wi-Fi trigger, and none for the other networks.
    EXPECT_EQ(epdga().requests(), c.rat == 2 ? 1u : 0u);
    // The walk and the stimulus have consumed the earlier commands, so the next unread one is the
    // command still outstanding.
    if (c.next_cmd != nullptr) {
        EXPECT_STREQ(next_command().cmd, c.next_cmd);
    }
    // The count is 1 while a command is outstanding, which is the trigger kept for its answer.
    // trigger_wifi expects 0 although its collection still waits: a Wi-Fi trigger is not kept for
    // the AP MAC.
    EXPECT_EQ(live_events() - live_before, c.next_cmd != nullptr ? 1 : 0);
    EXPECT_EQ(tafe_host_bad_frees(), bad_frees);
}

INSTANTIATE_TEST_SUITE_P(Cases, CellInfoStateTable, ::testing::ValuesIn(kStateCases),
                         [](const ::testing::TestParamInfo<state_case> &info) {
                             // GoogleTest builds the test name from this text, so row names must
                             // be unique and hold nothing but letters, digits and underscores.
                             return info.param.name;
                         });

// ---------------------------------------------------------------------------
// A collection seen through 809 at each of its steps.

TEST_F(CellInfoTaskTest, ARequestBeforeAnyTriggerGetsAZeroRecord) {
    const nw_rat_cell_info_t record = fetch();
    const nw_rat_cell_info_t zero{};
    // The whole record is compared, so a field that starts with anything but zeros fails here even
    // if no other test looks at it.
    EXPECT_EQ(memcmp(&record, &zero, sizeof(record)), 0);
}

// Each answer is followed by a fetch, so the record is seen between the steps and not just at the
// end. It shows that fields fill up one step at a time and that status names the command being
// waited for.
TEST_F(CellInfoTaskTest, A3gppCollectionShowsEachStepAndSendsThreeCommandsInOrder) {
    trigger(1, 11);
    atcmd_req_t req = next_command();
    EXPECT_STREQ(req.cmd, "AT+EOPS=3,2;+EOPS?");
    EXPECT_EQ(req.req_type, 5);
    nw_rat_cell_info_t record = fetch();
    EXPECT_EQ(record.status, 1);
    EXPECT_EQ(record.rat_type, 1);
    EXPECT_EQ(record.serrial_no, 11);

    req = answer_expecting(req, kOperator, "AT+CGREG=3;+CGREG?");
    record = fetch();
    EXPECT_EQ(record.status, 2);
    EXPECT_STREQ(record.plmn, "46692");
    // The registration command is out but not answered, so lac must still be empty.
    EXPECT_STREQ(record.lac, "");

    req = answer_expecting(req, kRegistration, "AT+ECSRA=3");
    record = fetch();
    EXPECT_EQ(record.status, 3);
    EXPECT_STREQ(record.lac, "1A2B");
    EXPECT_STREQ(record.ci, "01C3A1F0");
    // Until the last answer comes, rat_type is the network that was asked for, not a result.
    EXPECT_EQ(record.rat_type, 1);

    // The leading line break moves the number from offset 8 to offset 10. The 2 found there maps
    // to rat_type 1.
    answer(req, "\r\n+ECSRA: 2\r\n");
    record = fetch();
    EXPECT_EQ(record.status, 0);
    EXPECT_EQ(record.rat_type, 1);
    EXPECT_EQ(record.serrial_no, 11);
    EXPECT_STREQ(record.plmn, "46692");
    const nw_rat_cell_info_t zero{};
    EXPECT_EQ(memcmp(record.reserved, zero.reserved, sizeof(record.reserved)), 0);
    EXPECT_EQ(commands_received(), 3u);
}

TEST_F(CellInfoTaskTest, AC2kCollectionShowsItsStepAndItsCell) {
    trigger(3, 12);
    const atcmd_req_t req = next_command();
    EXPECT_STREQ(req.cmd, "AT+EC2KCELL?");
    EXPECT_EQ(fetch().status, 1);

    // The first field 3 gives rat_type 13. Field 5 has 32 characters, fits its limit of 35 and is
    // kept whole; 0042 is rewritten as 42; and the line break at the end does not become part of
    // field 7.
    answer(req, "+EC2KCELL: 3,13824,65535,1,4660,00A8C0FF000000000000000000A1B2C3,0042,283\r\n");
    const nw_rat_cell_info_t record = fetch();
    EXPECT_EQ(record.status, 0);
    EXPECT_EQ(record.rat_type, 13);
    EXPECT_STREQ(record.c2k_field1, "13824");
    EXPECT_STREQ(record.c2k_field2, "65535");
    EXPECT_STREQ(record.c2k_field3, "1");
    EXPECT_STREQ(record.c2k_field4, "4660");
    EXPECT_STREQ(record.c2k_field5, "00A8C0FF000000000000000000A1B2C3");
    EXPECT_STREQ(record.c2k_field6, "42");
    EXPECT_STREQ(record.c2k_field7, "283");
    // A C2K collection sends no operator command, so plmn keeps the zeros the trigger left in it.
    EXPECT_STREQ(record.plmn, "");
}

TEST_F(CellInfoTaskTest, AWifiCollectionWaitsForTheApMacAndAsksTheSupplicant) {
    wsl_test::scoped_env server_name("NWMNGR_WIFI_SERVER_NAME", std::nullopt);
    wpa_test_peer supplicant(socket_dir() + "/wlan0");
    ASSERT_TRUE(supplicant.ok()) << supplicant.error();
    // The address has to match what the entity makes of kMac, with lower-case digits and colons,
    // since that text is what the lookup command carries.
    supplicant.add_bss({"02:00:00:00:01:ab", 5180, {45, 2, 0, 0, 191, 2, 0, 0}});
    // With this operator number the supplicant is asked. With 112 the result would be 5 without a
    // lookup, as the row wifi_op112 shows.
    g_opid = 8;
    epdga().hold_answers(true);
    const long live_before = live_events();

    trigger(2, 13);
    ASSERT_TRUE(epdga().wait_requests(1, 5000));
    EXPECT_EQ(live_events() - live_before, 1) << "the request 705 the agent holds, and no trigger";
    // The task answers this request while the agent still holds the 705, so waiting for the AP MAC
    // does not block it.
    nw_rat_cell_info_t record = fetch();
    EXPECT_EQ(record.status, 1);
    EXPECT_EQ(record.rat_type, 2);

    epdga().hold_answers(false);
    record = fetch();
    EXPECT_EQ(record.status, 0);
    EXPECT_EQ(record.rat_type, 10);
    EXPECT_STREQ(record.ap_mac, kMac);
    // Comparing the whole list proves that there was one lookup, with the converted address, and
    // no other command.
    EXPECT_EQ(supplicant.commands(), std::vector<std::string>{"BSS 02:00:00:00:01:ab"});
    EXPECT_TRUE(log().contains("opid is 8\n"));
    EXPECT_EQ(commands_received(), 0u);
}

// ---------------------------------------------------------------------------
// Where a trigger event ends when a send is refused: the modem manager is
// gone once `walk` answers have been given.

struct refused_case {
    // The row with walk n loses the modem manager just before the send that follows answer n. With
    // walk 1 the operator answer is taken and the registration command is the one refused.
    const char *name;
    int32_t rat;
    int walk;
    int32_t status; // the record keeps the state it went to
};

const refused_case kRefusedCases[] = {
    {.name = "trigger_3gpp", .rat = 1, .walk = 0, .status = 1},
    {.name = "trigger_c2k", .rat = 3, .walk = 0, .status = 1},
    {.name = "operator_step", .rat = 1, .walk = 1, .status = 2},
    {.name = "registration_step", .rat = 1, .walk = 2, .status = 3},
};

void PrintTo(const refused_case &c, std::ostream *os) {
    *os << c.name;
}

class CellInfoRefusedSend : public CellInfoTaskTest,
                            public ::testing::WithParamInterface<refused_case> {};

// A refused command can have no answer, so nothing would ever release a trigger kept for it. The
// test expects the entity to free it at once, exactly once, and to leave the record in the state
// it had already entered.
TEST_P(CellInfoRefusedSend, FreesTheTriggerAndKeepsTheState) {
    const refused_case &c = GetParam();
    const long live_before = live_events();
    const long bad_before = tafe_host_bad_frees();

    // For walk 0 the refused send is the first command, which goes out while the trigger is
    // handled, so the modem manager must be gone before that.
    if (c.walk == 0)
        stop_modem();
    trigger(c.rat, 21);
    const std::vector<const char *> script = walk_script(c.rat);
    for (int i = 0; i < c.walk; ++i) {
        const atcmd_req_t req = next_command();
        // The stop has to come after the request is read and before it is answered. The entity
        // sends its next command as soon as it handles the answer, so a later stop could come too
        // late to refuse it.
        if (i == c.walk - 1)
            stop_modem();
        answer(req, script.at(static_cast<size_t>(i)));
    }

    const nw_rat_cell_info_t record = fetch();
    EXPECT_EQ(record.status, c.status);
    // Back to the count before the trigger: neither the trigger nor the refused request is left
    // over. The next check catches the opposite mistake, an event freed twice.
    EXPECT_EQ(live_events(), live_before);
    EXPECT_EQ(tafe_host_bad_frees(), bad_before);
    EXPECT_TRUE(log().contains("NWMNGR cannot send ")) << log().dump();
}

INSTANTIATE_TEST_SUITE_P(Cases, CellInfoRefusedSend, ::testing::ValuesIn(kRefusedCases),
                         [](const ::testing::TestParamInfo<refused_case> &info) {
                             return info.param.name;
                         });

// ---------------------------------------------------------------------------
// Answers that are not the collection's: dropped without harm, and the
// collection goes on with its own answer afterwards.

TEST_F(CellInfoTaskTest, AnswersWithoutAnOutstandingTokenAreDroppedUntouched) {
    trigger(1, 31);
    const atcmd_req_t eops = next_command();
    const atcmd_req_t cgreg = answer_expecting(eops, kOperator, "AT+CGREG=3;+CGREG?");
    // This count already includes the trigger that travels with the registration command.
    const long live_before = live_events();
    const long bad_before = tafe_host_bad_frees();

    // An event of the trigger's identifier that the task never handed out:
    // its address as priv_data must not make it an event of the task's.
    EventPtr foreign = nwmngr_test::make_event(EVENT_NWMNGR_TRIGGER_GET_CELL_INFO,
                                               record_bytes(trigger_payload{1, 31}));
    // The event must exist, or its address would be null and the last row would repeat the first
    // one.
    ASSERT_NE(foreign, nullptr);

    struct bogus {
        const char *name;
        uint64_t priv_data;
        const char *logged; // the line that must appear
        bool error;         // whether it is logged as an error
    };
    // A null priv_data is dropped without an error line; a value that matches no outstanding
    // command is logged as an error. The stale row uses the operator command's value, which was
    // used up when its answer was taken, although the same collection is still running.
    const bogus cases[] = {
        {.name = "null", .priv_data = 0, .logged = "priv_data = (nil)", .error = false},
        {.name = "unknown value",
         .priv_data = 0xdeadbeef,
         .logged = "priv_data 0xdeadbeef is no outstanding command",
         .error = true},
        {.name = "stale token",
         .priv_data = eops.priv_data,
         .logged = "is no outstanding command",
         .error = true},
        {.name = "foreign event",
         .priv_data = reinterpret_cast<uintptr_t>(foreign.get()),
         .logged = "is no outstanding command",
         .error = true},
    };
    for (const bogus &b : cases) {
        SCOPED_TRACE(b.name);
        // Clearing the log lets error_lines() count this row alone.
        log().clear();
        // The text is a good registration answer. Had it been accepted, lac would read FFFF and
        // status 3, so the checks below would notice.
        answer_with(b.priv_data, "+CGREG: 2,1,\"FFFF\",\"FFFF\"");
        const nw_rat_cell_info_t record = fetch();
        EXPECT_EQ(record.status, 2);
        EXPECT_STREQ(record.lac, "");
        EXPECT_STREQ(record.plmn, "46692");
        EXPECT_TRUE(log().contains(b.logged)) << log().dump();
        // "orig event" is logged for an answer that has been matched to its trigger event. Its
        // absence shows that the value was turned away before it was used as a pointer.
        EXPECT_FALSE(log().contains("orig event")) << log().dump();
        EXPECT_EQ(error_lines(), b.error ? 1u : 0u) << log().dump();
    }
    EXPECT_EQ(live_events(), live_before + 1) << "the test's own event";
    // The event is still the test's to free. If the task had freed it through the bogus answer,
    // this second free would raise the count of bad frees checked next.
    foreign.reset();
    EXPECT_EQ(tafe_host_bad_frees(), bad_before);
    // Still the operator and registration commands: no bogus answer made the task send another.
    EXPECT_EQ(commands_received(), 2u);

    // The collection's own answer still carries it on.
    answer_expecting(cgreg, kRegistration, "AT+ECSRA=3");
    EXPECT_EQ(fetch().status, 3);
}

TEST_F(CellInfoTaskTest, ADuplicatedAnswerIsTakenOnce) {
    const long bad_before = tafe_host_bad_frees();
    trigger(1, 32);
    const atcmd_req_t eops = next_command();
    answer(eops, kOperator);
    // The second answer carries the same priv_data but another number, 99999, so the record tells
    // which of the two was used. Both are sent before the next command is read, so the duplicate
    // arrives while the registration command is outstanding.
    answer(eops, "+EOPS: 0,2,\"99999\",7");
    const atcmd_req_t cgreg = next_command();
    EXPECT_STREQ(cgreg.cmd, "AT+CGREG=3;+CGREG?");
    nw_rat_cell_info_t record = fetch();
    EXPECT_EQ(record.status, 2);
    EXPECT_STREQ(record.plmn, "46692");
    EXPECT_STREQ(record.lac, "") << "the duplicate was not taken as the registration answer";
    EXPECT_EQ(commands_received(), 2u);

    // Duplicates of the last answer, once the trigger event is gone.
    const atcmd_req_t ecsra = answer_expecting(cgreg, kRegistration, "AT+ECSRA=3");
    answer(ecsra, kAccessTech);
    // If it were taken, the 5 would turn rat_type into 4; the first answer's 4 maps to 3, which
    // must stay. The third answer shows that one with an error result is dropped in the same way.
    answer(ecsra, "+ECSRA: 5");
    answer(ecsra, "+ECSRA: 5", 1);
    record = fetch();
    EXPECT_EQ(record.status, 0);
    EXPECT_EQ(record.rat_type, 3);
    EXPECT_EQ(tafe_host_bad_frees(), bad_before);
    // One duplicate of the operator answer and two of the last answer.
    EXPECT_EQ(log().count("is no outstanding command"), 3u) << log().dump();
}

TEST_F(CellInfoTaskTest, ShortOrUnterminatedAnswersAreReadWithinTheirBytes) {
    trigger(1, 33);
    const atcmd_req_t eops = next_command();

    // Whole record whose text runs to the end of its field without a zero.
    std::string text = "+EOPS: 0,2,\"46692\",7,";
    // The comma at the end of the text closes the fourth parameter, so the filling of x characters
    // lands behind it and cannot reach the plmn field.
    text.resize(sizeof(atcmd_rsp_t::data), 'x');
    const atcmd_rsp_t full = make_answer(eops.priv_data, text);
    send_answer_bytes(record_bytes(full));
    const atcmd_req_t cgreg = next_command();
    EXPECT_STREQ(cgreg.cmd, "AT+CGREG=3;+CGREG?");
    EXPECT_STREQ(fetch().plmn, "46692");

    // Only priv_data and result: an empty text, so too few fields.
    const atcmd_rsp_t rsp = make_answer(cgreg.priv_data, "");
    // The payload ends before the text field. The task has to treat the missing text as empty, not
    // read whatever follows the event's bytes.
    send_answer_bytes(nwmngr_answer_head(rsp));
    nw_rat_cell_info_t record = fetch();
    EXPECT_EQ(record.status, 2);
    EXPECT_TRUE(log().contains("can't get lac&ci, response = ()")) << log().dump();

    // Shorter than priv_data, and no payload at all: nothing to route.
    send_answer_bytes(nwmngr_answer_head(rsp).first(4));
    // The four bytes sent above are half of the 8-byte priv_data, and this event has none at all.
    // Neither can name a command, so status and the number of commands must stay as they were.
    ASSERT_GE(requester().send(TASK_ID_NWMNGR_CELL_INFO, EVENT_MDMNGR_ATCMD_RSP), 0);
    record = fetch();
    EXPECT_EQ(record.status, 2);
    EXPECT_EQ(commands_received(), 2u);
}

// ---------------------------------------------------------------------------
// Overlapping triggers: the answer to the replaced collection is refused
// and its trigger freed, with new and with equal serial numbers.

struct overlap_case {
    // A is the collection that gets replaced. B is the later one, and the test body fixes its
    // network at 1.
    const char *name;
    int32_t rat_a, serial_a;
    int walk_a; // answers A got before B came
    int32_t serial_b;
};

// Three rows give A and B the same serial, so a task that compared nothing but serials would take
// A's answer for B's. The C2K row does this across networks, and the last row replaces A after it
// has moved to its second command.
const overlap_case kOverlapCases[] = {
    {.name = "new_serial", .rat_a = 1, .serial_a = 1, .walk_a = 0, .serial_b = 2},
    {.name = "equal_serial", .rat_a = 1, .serial_a = 5, .walk_a = 0, .serial_b = 5},
    {.name = "equal_serial_c2k_then_3gpp", .rat_a = 3, .serial_a = 5, .walk_a = 0, .serial_b = 5},
    {.name = "equal_serial_at_registration", .rat_a = 1, .serial_a = 6, .walk_a = 1, .serial_b = 6},
};

void PrintTo(const overlap_case &c, std::ostream *os) {
    *os << c.name;
}

class CellInfoOverlap : public CellInfoTaskTest,
                        public ::testing::WithParamInterface<overlap_case> {};

TEST_P(CellInfoOverlap, TheReplacedCollectionsAnswerIsRefused) {
    const overlap_case &c = GetParam();
    const long live_before = live_events();
    const long bad_before = tafe_host_bad_frees();

    trigger(c.rat_a, c.serial_a);
    const std::vector<const char *> script_a = walk_script(c.rat_a);
    // When the loop ends, req_a is A's command that is still unanswered: the first one for walk 0,
    // the registration command for walk 1.
    atcmd_req_t req_a = next_command();
    for (int i = 0; i < c.walk_a; ++i) {
        answer(req_a, script_a.at(static_cast<size_t>(i)));
        req_a = next_command();
    }

    // B takes over the record, but A's trigger event stays alive with its command until that
    // command's answer arrives.
    trigger(1, c.serial_b);
    const atcmd_req_t req_b = next_command();
    EXPECT_STREQ(req_b.cmd, "AT+EOPS=3,2;+EOPS?");
    // The two outstanding commands must differ here, because priv_data is what ties an answer to
    // its own trigger when the serials are equal.
    EXPECT_NE(req_a.priv_data, req_b.priv_data);

    // A's answer, well-formed for the command B waits for.
    answer(req_a, c.rat_a == 3 ? kC2kCell : kOperator);
    nw_rat_cell_info_t record = fetch();
    EXPECT_EQ(record.status, 1);
    EXPECT_EQ(record.rat_type, 1);
    EXPECT_EQ(record.serrial_no, c.serial_b);
    // A's operator answer carries 46692 and B's own answer below carries 00101, so a plmn from the
    // wrong collection would be recognised.
    EXPECT_STREQ(record.plmn, "");
    // For equal serials the line names the same number twice, for example 5 and 5, because the
    // refusal does not depend on the serials.
    const std::string refused =
        "the received atcmd reponse for serrial_no " + std::to_string(c.serial_a) +
        " is not match the current serrial_no " + std::to_string(c.serial_b);
    EXPECT_TRUE(log().contains(refused)) << log().dump();
    EXPECT_EQ(live_events() - live_before, 1) << "only B's trigger is left";

    // B's own answers carry B on.
    const atcmd_req_t cgreg =
        answer_expecting(req_b, "+EOPS: 0,2,\"00101\",7", "AT+CGREG=3;+CGREG?");
    const atcmd_req_t ecsra = answer_expecting(cgreg, kRegistration, "AT+ECSRA=3");
    answer(ecsra, "+ECSRA: 3");
    record = fetch();
    EXPECT_EQ(record.status, 0);
    EXPECT_EQ(record.rat_type, 2);
    EXPECT_STREQ(record.plmn, "00101");
    // A's trigger was freed with its refused answer and B's with its last answer, so the count is
    // back where it began.
    EXPECT_EQ(live_events(), live_before);
    EXPECT_EQ(tafe_host_bad_frees(), bad_before);
}

INSTANTIATE_TEST_SUITE_P(Cases, CellInfoOverlap, ::testing::ValuesIn(kOverlapCases),
                         [](const ::testing::TestParamInfo<overlap_case> &info) {
                             return info.param.name;
                         });

// Every unanswered command holds its trigger in a slot. With 8 slots the loop sends serials 1 to
// 10: serial 9 pushes out 1 and serial 10 pushes out 2, leaving 3 to 10 alive. The texts with 3
// and 10 below are written for 8 slots and have to change with CELL_INFO_TOKEN_SLOTS.
TEST_F(CellInfoTaskTest, CollectionsWhoseAnswersNeverCameAreEvictedOldestFirst) {
    const long live_before = live_events();
    const long bad_before = tafe_host_bad_frees();
    std::vector<atcmd_req_t> reqs;
    for (int32_t serial = 1; serial <= static_cast<int32_t>(CELL_INFO_TOKEN_SLOTS) + 2; ++serial) {
        trigger(1, serial);
        // Reading the command before the next trigger makes sure that this one has been handled,
        // and keeps reqs in serial order: entry 0 belongs to serial 1, entry 2 to serial 3.
        reqs.push_back(next_command());
    }
    EXPECT_EQ(live_events() - live_before, static_cast<long>(CELL_INFO_TOKEN_SLOTS));
    EXPECT_EQ(log().count("no room for another trigger event"), 2u) << log().dump();

    // The evicted collection's answer finds nothing; a replaced one that
    // kept its slot is refused and freed; the current one goes on.
    answer(reqs.front(), kOperator);
    // Serial 3 still has its slot, so its answer finds the trigger, but the record now belongs to
    // serial 10. This gives the mismatch line, whereas serial 1 gives "no outstanding command".
    answer(reqs.at(2), kOperator);
    answer_expecting(reqs.back(), kOperator, "AT+CGREG=3;+CGREG?");
    EXPECT_TRUE(log().contains("is no outstanding command")) << log().dump();
    EXPECT_TRUE(log().contains("for serrial_no 3 is not match the current serrial_no 10"))
        << log().dump();
    const nw_rat_cell_info_t record = fetch();
    EXPECT_EQ(record.status, 2);
    EXPECT_EQ(record.serrial_no, 10);
    // Of the 8 triggers left, the refused answer freed that of serial 3. Serial 10's trigger moved
    // on with its next command and still counts, which leaves 7.
    EXPECT_EQ(live_events() - live_before, static_cast<long>(CELL_INFO_TOKEN_SLOTS) - 1);
    EXPECT_EQ(tafe_host_bad_frees(), bad_before);
}

TEST_F(CellInfoTaskTest, ATriggerClearsTheRecordAtOnce) {
    trigger(1, 41);
    const atcmd_req_t ecsra =
        answer_expecting(answer_expecting(next_command(), kOperator, "AT+CGREG=3;+CGREG?"),
                         kRegistration, "AT+ECSRA=3");
    answer(ecsra, kAccessTech);
    // The collection is already over, so this answer just adds its text. The record then holds AP
    // MAC data beside the 3GPP fields, and the next trigger has both to clear.
    ASSERT_GE(requester().send(TASK_ID_NWMNGR_CELL_INFO, EVENT_EPDGA_QUERY_AP_MAC_RSP,
                               text_bytes(std::string(kMac) + '\0')),
              0);
    nw_rat_cell_info_t record = fetch();
    ASSERT_STREQ(record.ap_mac, kMac);
    ASSERT_STREQ(record.ci, "01C3A1F0");

    // Network 0 sends no command, so nothing but the trigger itself can have changed the record
    // that is read next.
    trigger(0, 42);
    record = fetch();
    nw_rat_cell_info_t want{};
    want.status = 1;
    want.serrial_no = 42;
    // The expected record leaves rat_type at 0, as asked for, and has zeros in each field the
    // first collection had filled.
    EXPECT_EQ(memcmp(&record, &want, sizeof(record)), 0);
}

TEST_F(CellInfoTaskTest, ATriggerShorterThanTwoWordsReadsTheMissingOnesAsZero) {
    // Four bytes hold the first word alone, so the serial has to read as 0.
    const int32_t rat_only = 1;
    trigger_bytes(record_bytes(rat_only));
    EXPECT_STREQ(next_command().cmd, "AT+EOPS=3,2;+EOPS?");
    nw_rat_cell_info_t record = fetch();
    EXPECT_EQ(record.rat_type, 1);
    EXPECT_EQ(record.serrial_no, 0);

    // The first four bytes are the number 3 in little-endian order. The two bytes of 9 are no
    // whole word, so the serial is 0 and not a number pieced together from them.
    const uint8_t six_bytes[6] = {3, 0, 0, 0, 9, 9};
    trigger_bytes(six_bytes);
    EXPECT_STREQ(next_command().cmd, "AT+EC2KCELL?");
    record = fetch();
    EXPECT_EQ(record.rat_type, 3);
    EXPECT_EQ(record.serrial_no, 0);

    trigger_bytes({});
    record = fetch();
    EXPECT_EQ(record.status, 1);
    EXPECT_EQ(record.rat_type, 0);
    // Still the two commands of the earlier triggers: an empty payload reads as network 0, which
    // sends nothing.
    EXPECT_EQ(commands_received(), 2u);
}

TEST_F(CellInfoTaskTest, ExitFreesTheTriggersOfUnansweredCommands) {
    const long live_before = live_events();
    trigger(1, 43);
    // This replaces the first collection in the record but does not free its trigger, which is why
    // two events are alive below.
    trigger(3, 44);
    next_command();
    next_command();
    EXPECT_EQ(live_events(), live_before + 2) << "both triggers wait for their answers";
    // The entity is stopped here rather than in TearDown so that the events can be counted after
    // its exit. Both commands are unanswered, so no answer will come to free their triggers.
    exit_entity();
    EXPECT_EQ(live_events(), live_before);
}

TEST_F(CellInfoTaskTest, AnUnknownEventIsLoggedAndFreed) {
    const long live_before = live_events();
    ASSERT_GE(requester().send(TASK_ID_NWMNGR_CELL_INFO, 4242), 0);
    // The reply proves that the unknown event, queued earlier, has been dealt with. Status 0 is
    // that of a record no trigger has touched.
    EXPECT_EQ(fetch().status, 0);
    EXPECT_TRUE(log().contains("an unknown event")) << log().dump();
    EXPECT_EQ(live_events(), live_before);
}

// The lines a reader of the device's log relies on: each text whole, at its
// level, for a 3GPP collection that the modem fails, a C2K cell of an
// unknown technology, a Wi-Fi collection of operator 112 and a fetch.
TEST_F(CellInfoTaskTest, EachStepLogsItsTextAtItsLevel) {
    struct line_case {
        int level;
        std::string text;
    };
    // The log shows priv_data through %p, whose look depends on the C library. Printing it the
    // same way here keeps the expected text independent of that.
    auto priv_text = [](uint64_t priv_data) {
        char buf[32];
        snprintf(buf, sizeof(buf), "%p",
                 reinterpret_cast<void *>(static_cast<uintptr_t>(priv_data)));
        return std::string(buf);
    };
    constexpr int E = NWMNGR_LOG_LEVEL_ERROR;
    constexpr int D = NWMNGR_LOG_LEVEL_DEBUG;

    trigger(1, 61);
    const atcmd_req_t eops = next_command();
    const atcmd_req_t cgreg = answer_expecting(eops, kOperator, "AT+CGREG=3;+CGREG?");
    // Result 4 fails the registration command, so the collection stops at status 2 and the error
    // line below carries the 4.
    answer(cgreg, "+CGREG: 3,1", 4);
    EXPECT_EQ(fetch().status, 2);
    trigger(3, 62);
    answer(next_command(), "+EC2KCELL: 4,1,2,3,4,5,6,7");
    EXPECT_EQ(fetch().rat_type, 3);
    g_opid = 112;
    epdga().hold_answers(true);
    trigger(2, 63);
    ASSERT_TRUE(epdga().wait_requests(1, 5000));
    epdga().hold_answers(false); // the answer 706 is queued before the request 809
    EXPECT_EQ(fetch().rat_type, 5);

    // The rows need not follow the order of the log, since each is searched from its beginning.
    // Where a text was logged more than once, the level of its first line is the one checked.
    const line_case want[] = {
        {D, "receive event = 808"},
        {D, "trigger get cell info for rat_type = 1, serrial_no = 61"},
        {D, "receive event = 102"},
        {D, std::string("atcmd result = 0, data = ") + kOperator +
                ", priv_data = " + priv_text(eops.priv_data)},
        {D, "orig event = 808"},
        {D, std::string("response = (") + kOperator + ")"},
        {D, "atcmd result = 4, data = +CGREG: 3,1, priv_data = " + priv_text(cgreg.priv_data)},
        {E, "the received atcmd reponse for serrial_no 61 result is 4"},
        {D, "receive event = 809"},
        {D, "EVENT_NWMNGR_GET_CELL_INFO status = 2"},
        {D, "trigger get cell info for rat_type = 3, serrial_no = 62"},
        {E, "imsm_get_plmn_c2k, rat_type = 4 error"},
        {D, "argv[0] = 4, rat = 4, rat_type = 3"},
        {D, "trigger get cell info for rat_type = 2, serrial_no = 63"},
        {D, "receive event = 706"},
        {D, "opid is 112\n"},
        {D, "for op112, using 802.11\n"},
    };
    const std::vector<alog_line> lines = log().lines();
    for (const line_case &w : want) {
        SCOPED_TRACE(w.text);
        // The message runs from the tag's blank to the trailing "(function:line)".
        const std::string whole = "[NWMNGR] " + w.text + "(";
        const auto found = std::find_if(lines.begin(), lines.end(), [&](const alog_line &l) {
            return l.msg.find(whole) != std::string::npos;
        });
        ASSERT_NE(found, lines.end()) << log().dump();
        EXPECT_EQ(found->prio, android_log_prio[w.level]);
    }
}

// ---------------------------------------------------------------------------
// The AP MAC answer.

class CellInfoApMacTest : public CellInfoTaskTest {
  protected:
    // The base class goes first, because the supplicant's socket lies in the directory that the
    // base class provides. The second BSS has the address that an empty AP MAC turns into, so that
    // lookup finds an entry as well. The operator number is not 112, which would finish without
    // asking the supplicant.
    void SetUp() override {
        CellInfoTaskTest::SetUp();
        supplicant_ = std::make_unique<wpa_test_peer>(socket_dir() + "/wlan0");
        ASSERT_TRUE(supplicant_->ok()) << supplicant_->error();
        supplicant_->add_bss({"02:00:00:00:01:ab", 2412, {42, 1, 0}});
        supplicant_->add_bss({"00:00:00:00:00:00", 5180, {}});
        g_opid = 3;
    }
    // The entity is stopped before the supplicant goes away, so a lookup that is still running
    // does not lose its peer.
    void TearDown() override {
        CellInfoTaskTest::TearDown();
        supplicant_.reset();
    }
    wpa_test_peer &supplicant() { return *supplicant_; }

  private:
    // As a member this takes effect before SetUp() runs and lasts until the fixture is destroyed,
    // so it covers the entity's whole run.
    wsl_test::scoped_env server_name_{"NWMNGR_WIFI_SERVER_NAME", std::nullopt};
    std::unique_ptr<wpa_test_peer> supplicant_;
};

TEST_F(CellInfoApMacTest, ASecondAnswerOnlyLeavesItsText) {
    // The agent answers the single request 705 twice. The first answer ends the collection at
    // status 0; the second then finds nothing waiting, is logged and stored, and starts no further
    // lookup.
    epdga().set_answers(2);
    trigger(2, 51);
    ASSERT_TRUE(epdga().wait_requests(1, 5000));
    // Both answers are handled, the probe included, before the request 809.
    ASSERT_EQ(tafe_host_wait_idle(10000), 0);
    const nw_rat_cell_info_t record = fetch();
    EXPECT_EQ(record.status, 0);
    EXPECT_EQ(record.rat_type, 8);
    EXPECT_EQ(supplicant().commands().size(), 1u) << "one probe for one collection";
    EXPECT_EQ(log().count("EVENT_EPDGA_QUERY_AP_MAC_RSP ap_mac: 0200000001AB \n("), 2u)
        << log().dump();
}

TEST_F(CellInfoApMacTest, ALateAnswerDoesNotOverwriteAFinished3gppResult) {
    epdga().set_answers(0);
    trigger(1, 52);
    const atcmd_req_t ecsra =
        answer_expecting(answer_expecting(next_command(), kOperator, "AT+CGREG=3;+CGREG?"),
                         kRegistration, "AT+ECSRA=3");
    // The number 3 leaves rat_type 2, which is also what a waiting Wi-Fi collection shows. Status
    // tells the two apart, 0 here against 1 there, so a late answer that was judged by rat_type
    // alone would start a lookup and overwrite this result.
    answer(ecsra, "+ECSRA: 3");
    ASSERT_EQ(fetch().rat_type, 2);

    ASSERT_GE(requester().send(TASK_ID_NWMNGR_CELL_INFO, EVENT_EPDGA_QUERY_AP_MAC_RSP,
                               text_bytes(std::string(kMac) + '\0')),
              0);
    const nw_rat_cell_info_t record = fetch();
    EXPECT_EQ(record.status, 0);
    EXPECT_EQ(record.rat_type, 2);
    EXPECT_STREQ(record.ap_mac, kMac);
    // No lookup was made, so the AP MAC was stored as text and not used to find a technology.
    EXPECT_TRUE(supplicant().commands().empty());
}

// A null ap_mac marks the row whose text is too long for the record; the test body checks that one
// with its own lengths.
struct payload_case {
    const char *name;
    std::string payload;
    const char *ap_mac;
    const char *logged;
    const char *bss_command;
};

TEST_F(CellInfoApMacTest, ThePayloadIsReadOnlyToItsOwnEnd) {
    // The third payload is built with an explicit length of 15, which is 12 digits, the zero and
    // two more characters; without it the string would end at the zero. The last row has 70
    // characters, more than the record's field keeps.
    const payload_case cases[] = {
        {"no zero", "0200000001AB", "0200000001AB", "ap_mac: 0200000001AB \n(",
         "BSS 02:00:00:00:01:ab"},
        {"no payload", "", "", "ap_mac:  \n(", "BSS 00:00:00:00:00:00"},
        {"text and more", std::string("0200000001ab\0zz", 15), "0200000001ab",
         "ap_mac: 0200000001ab \n(", "BSS 02:00:00:00:01:ab"},
        {"longer than the field", std::string(70, 'A'), nullptr, nullptr, "BSS aa:aa:aa:aa:aa:aa"},
    };
    // The supplicant's list of commands keeps growing through the rows, so the number to wait for
    // grows with it.
    size_t probes = 0;
    for (const payload_case &c : cases) {
        SCOPED_TRACE(c.name);
        log().clear();
        epdga().set_payload(c.payload);
        trigger(2, 53);
        // The agent answers on its own here. Without this wait the request 809 could reach the
        // task ahead of the 706 and show status 1; once the lookup has been seen, the 706 is being
        // handled and the 809 has to queue behind it.
        ASSERT_TRUE(supplicant().wait_commands(++probes, 10000));
        const nw_rat_cell_info_t record = fetch();
        EXPECT_EQ(record.status, 0);
        if (c.ap_mac != nullptr) {
            EXPECT_STREQ(record.ap_mac, c.ap_mac);
            EXPECT_TRUE(log().contains(c.logged)) << log().dump();
        } else {
            // The record keeps 66 characters and a terminator, while the log shows the whole
            // payload of 70. The lookup uses the first twelve characters, six times aa.
            EXPECT_EQ(std::string(record.ap_mac), std::string(66, 'A'));
            EXPECT_TRUE(log().contains("ap_mac: " + std::string(70, 'A') + " \n(")) << log().dump();
        }
        EXPECT_EQ(supplicant().commands().back(), c.bss_command);
    }
}

TEST_F(CellInfoApMacTest, ARefusedRequest705IsFreedAndLogged) {
    const long live_before = live_events();
    const long bad_before = tafe_host_bad_frees();
    // The agent must be gone before the trigger, because the request 705 is sent while the trigger
    // is handled.
    stop_epdga();
    trigger(2, 54);
    const nw_rat_cell_info_t record = fetch();
    // No AP MAC will arrive, so the collection stays at status 1 until another trigger replaces
    // it.
    EXPECT_EQ(record.status, 1);
    EXPECT_TRUE(log().contains("cannot send EVENT_EPDGA_QUERY_AP_MAC_REQ to EPDGA ret="))
        << log().dump();
    // Both events are gone: the trigger and the request 705 that could not be delivered.
    EXPECT_EQ(live_events(), live_before);
    EXPECT_EQ(tafe_host_bad_frees(), bad_before);
}

TEST_F(CellInfoApMacTest, ARefusedReply810IsFreedAndLogged) {
    // The probe holds the task while a requester asks and goes away.
    supplicant().hold_replies(true);
    trigger(2, 55);
    // From here on the task sits in its lookup and waits for the held reply, so an event sent now
    // stays in its queue.
    ASSERT_TRUE(supplicant().wait_commands(1, 10000));
    const long bad_before = tafe_host_bad_frees();
    {
        // The inner block ends this requester's life right after its request is queued. When the
        // task gets to the request, the sender no longer exists and the reply 810 is refused. It
        // has its own task number because the fixture's requester is still running.
        PeerTask gone(kRequesterTask + 1);
        ASSERT_TRUE(gone.ok());
        ASSERT_GE(gone.send(TASK_ID_NWMNGR_CELL_INFO, EVENT_NWMNGR_GET_CELL_INFO), 0);
    }
    supplicant().hold_replies(false);
    // This request stands behind the one of the vanished requester, so its reply shows that the
    // refused 810 has been dealt with and that the task still serves others.
    const nw_rat_cell_info_t record = fetch();
    EXPECT_EQ(record.status, 0);
    EXPECT_TRUE(log().contains("cannot send EVENT_NWMNGR_GET_CELL_INFO_RSP ret=")) << log().dump();
    EXPECT_EQ(tafe_host_bad_frees(), bad_before);
}

} // namespace
} // namespace cellinfo_test
