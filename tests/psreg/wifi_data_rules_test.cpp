// Wi-Fi (event 602) and mobile-data (event 806) changes: the state they set
// and the synthesised lines the listener hears while the cellular side is
// not registered.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/nwmngr_ids.h"
#include "platform/tafe/tafe_host.h"
#include "tests/psreg/psreg_fixture.h"
#include "tests/support/event_leak_check.h"

namespace psreg_test {
namespace {

using nwmngr_test::EventLeakCheck;

// Drives the running entity with Wi-Fi indications and data-switch requests and compares what the
// listener task hears with two tables of cases. Each row holds a starting state, an input, and the
// state and notifications expected afterwards. The parameterised tests pick the device first,
// start the peers and then the entity, write the starting state straight into the entity's private
// struct, and only then send the event. A last test runs similar inputs on a device without ePDG
// and expects silence.
std::vector<uint8_t> wifi_payload(uint8_t connected) {
    std::vector<uint8_t> payload(WIFI_STATE_IND_LEN, 0xA5); // bytes 1..224 are not read
    payload[0] = connected;
    return payload;
}

// op, ps_state, data and wifi_before hold before the indication; byte0 is the first payload byte
// as sent, and repeats is how often the same payload goes out. ps_state and data are also the
// expected end values, because an indication must not touch them. An empty sent means the listener
// hears nothing.
struct wifi_case {
    const char *name;
    wfc_operator op;
    int32_t ps_state;
    int32_t data;
    int32_t wifi_before;
    uint8_t byte0;
    int repeats;
    int32_t wifi_after;
    std::vector<notification> sent;
};

// GoogleTest prints the parameter through this operator; without it a failure would show the
// struct as raw bytes instead of the case name.
std::ostream &operator<<(std::ostream &os, const wifi_case &c) {
    return os << c.name;
}

// A connect gives 99 and a disconnect 98, with stat carrying the ps_state of the row, even -1.
// Each silent row changes one condition of a row that does notify: ps_state 1 or 5, data 0, or the
// operator. The Wi-Fi state still follows in those rows. For example byte 0x80 is stored as 1, not
// as 128.
const wifi_case kWifiCases[] = {
    {.name = "connects_unregistered_with_data",
     .op = wfc_operator::yes,
     .ps_state = 2,
     .data = 1,
     .wifi_before = 0,
     .byte0 = 1,
     .repeats = 1,
     .wifi_after = 1,
     .sent = {{.line = "+CGREG: 99", .stat = 2, .wifi_state = 1}}},
    {.name = "any_nonzero_byte_connects",
     .op = wfc_operator::yes,
     .ps_state = 0,
     .data = 1,
     .wifi_before = 0,
     .byte0 = 0x80,
     .repeats = 1,
     .wifi_after = 1,
     .sent = {{.line = "+CGREG: 99", .stat = 0, .wifi_state = 1}}},
    {.name = "disconnects_unregistered_with_data",
     .op = wfc_operator::yes,
     .ps_state = 2,
     .data = 1,
     .wifi_before = 1,
     .byte0 = 0,
     .repeats = 1,
     .wifi_after = 0,
     .sent = {{.line = "+CGREG: 98", .stat = 2, .wifi_state = 0}}},
    {.name = "repeated_indication_is_sent_again",
     .op = wfc_operator::yes,
     .ps_state = 2,
     .data = 1,
     .wifi_before = 0,
     .byte0 = 1,
     .repeats = 2,
     .wifi_after = 1,
     .sent = {{.line = "+CGREG: 99", .stat = 2, .wifi_state = 1},
              {.line = "+CGREG: 99", .stat = 2, .wifi_state = 1}}},
    {.name = "before_any_code",
     .op = wfc_operator::yes,
     .ps_state = -1,
     .data = 1,
     .wifi_before = 0,
     .byte0 = 1,
     .repeats = 1,
     .wifi_after = 1,
     .sent = {{.line = "+CGREG: 99", .stat = -1, .wifi_state = 1}}},
    {.name = "registered_home",
     .op = wfc_operator::yes,
     .ps_state = 1,
     .data = 1,
     .wifi_before = 0,
     .byte0 = 1,
     .repeats = 1,
     .wifi_after = 1,
     .sent = {}},
    {.name = "registered_roaming",
     .op = wfc_operator::yes,
     .ps_state = 5,
     .data = 1,
     .wifi_before = 1,
     .byte0 = 0,
     .repeats = 1,
     .wifi_after = 0,
     .sent = {}},
    {.name = "data_off",
     .op = wfc_operator::yes,
     .ps_state = 2,
     .data = 0,
     .wifi_before = 0,
     .byte0 = 1,
     .repeats = 1,
     .wifi_after = 1,
     .sent = {}},
    {.name = "other_operator",
     .op = wfc_operator::no,
     .ps_state = 2,
     .data = 1,
     .wifi_before = 0,
     .byte0 = 1,
     .repeats = 1,
     .wifi_after = 1,
     .sent = {}},
};

class WifiState : public PsregTest, public testing::WithParamInterface<wifi_case> {};

TEST_P(WifiState, FollowsTheIndicationAndNotifiesAsTheRulesSay) {
    const wifi_case &c = GetParam();
    EventLeakCheck leaks;
    set_device(c.op);
    PeerTask listener(TASK_ID_PS_REG_LISTENER);
    PeerTask wifi(kRequesterTask);
    ASSERT_TRUE(listener.ok() && wifi.ok());
    RunningEntity entity;
    ASSERT_TRUE(entity.ok());

    // Written after the start, so that init cannot overwrite them, and before the first send, so
    // that the handler finds them in place.
    entity.priv().ps_state = c.ps_state;
    entity.priv().data_state = c.data;
    entity.priv().wifi_state = c.wifi_before;
    for (int i = 0; i < c.repeats; i++)
        send_to_entity(wifi, EVENT_WIFI_STATE_IND, wifi_payload(c.byte0));

    // The whole list is compared, so a missing, extra or reordered line fails. With repeats 2 two
    // equal lines are expected: the second indication changes no state and is still announced.
    EXPECT_EQ(take_notifications(listener), c.sent);
    EXPECT_EQ(entity.priv().wifi_state, c.wifi_after);
    EXPECT_EQ(entity.priv().ps_state, c.ps_state);
    EXPECT_EQ(entity.priv().data_state, c.data);
    EXPECT_EQ(wifi.count(), 0u) << "an indication gets no answer";
}

INSTANTIATE_TEST_SUITE_P(Rules, WifiState, testing::ValuesIn(kWifiCases),
                         [](const testing::TestParamInfo<wifi_case> &info) {
                             // The case name becomes part of the test name, so it must be unique
                             // in its table and hold only letters, digits and underscores.
                             return info.param.name;
                         });

// value is the word sent in the request, while data_after is the stored state, which is 0 or 1.
// wifi and ps_state must come out as they went in.
struct data_case {
    const char *name;
    wfc_operator op;
    int32_t ps_state;
    int32_t wifi;
    int32_t data_before;
    uint32_t value;
    int32_t data_after;
    std::vector<notification> sent;
};

std::ostream &operator<<(std::ostream &os, const data_case &c) {
    return os << c.name;
}

// Unlike the Wi-Fi rules, a line goes out here only when the state changes, and the operator plays
// no part: both operators appear among the rows that notify. Value 2 with data_before 0 is stored
// as 1 and gives 99; value 1 with data_before 1 gives nothing. Registration (1 or 5) or missing
// Wi-Fi also silences the change.
const data_case kDataCases[] = {
    {.name = "turned_on_over_wifi",
     .op = wfc_operator::yes,
     .ps_state = 0,
     .wifi = 1,
     .data_before = 0,
     .value = 1,
     .data_after = 1,
     .sent = {{.line = "+CGREG: 99", .stat = 0, .wifi_state = 1}}},
    {.name = "turned_on_over_wifi_any_operator",
     .op = wfc_operator::no,
     .ps_state = 0,
     .wifi = 1,
     .data_before = 0,
     .value = 1,
     .data_after = 1,
     .sent = {{.line = "+CGREG: 99", .stat = 0, .wifi_state = 1}}},
    {.name = "turned_on_with_value_2",
     .op = wfc_operator::yes,
     .ps_state = -1,
     .wifi = 1,
     .data_before = 0,
     .value = 2,
     .data_after = 1,
     .sent = {{.line = "+CGREG: 99", .stat = -1, .wifi_state = 1}}},
    {.name = "turned_off_over_wifi",
     .op = wfc_operator::no,
     .ps_state = 2,
     .wifi = 1,
     .data_before = 1,
     .value = 0,
     .data_after = 0,
     .sent = {{.line = "+CGREG: 98", .stat = 2, .wifi_state = 1}}},
    {.name = "already_on",
     .op = wfc_operator::yes,
     .ps_state = 0,
     .wifi = 1,
     .data_before = 1,
     .value = 1,
     .data_after = 1,
     .sent = {}},
    {.name = "already_off",
     .op = wfc_operator::yes,
     .ps_state = 0,
     .wifi = 1,
     .data_before = 0,
     .value = 0,
     .data_after = 0,
     .sent = {}},
    {.name = "turned_on_while_registered",
     .op = wfc_operator::yes,
     .ps_state = 1,
     .wifi = 1,
     .data_before = 0,
     .value = 1,
     .data_after = 1,
     .sent = {}},
    {.name = "turned_off_while_roaming",
     .op = wfc_operator::yes,
     .ps_state = 5,
     .wifi = 1,
     .data_before = 1,
     .value = 0,
     .data_after = 0,
     .sent = {}},
    {.name = "turned_on_without_wifi",
     .op = wfc_operator::yes,
     .ps_state = 0,
     .wifi = 0,
     .data_before = 0,
     .value = 1,
     .data_after = 1,
     .sent = {}},
};

class DataState : public PsregTest, public testing::WithParamInterface<data_case> {};

TEST_P(DataState, FollowsTheSwitchNotifiesAndEchoesTheRequest) {
    const data_case &c = GetParam();
    EventLeakCheck leaks;
    set_device(c.op);
    PeerTask listener(TASK_ID_PS_REG_LISTENER);
    PeerTask requester(kRequesterTask);
    ASSERT_TRUE(listener.ok() && requester.ok());
    RunningEntity entity;
    ASSERT_TRUE(entity.ok());

    entity.priv().ps_state = c.ps_state;
    entity.priv().wifi_state = c.wifi;
    entity.priv().data_state = c.data_before;
    send_to_entity(requester, EVENT_NWMNGR_SET_DATA_STATE, u32_payload(c.value));

    EventPtr reply = requester.wait_for(EVENT_NWMNGR_SET_DATA_STATE_RSP);
    ASSERT_NE(reply, nullptr) << "no event 807";
    EXPECT_EQ(tafe_event_is_reply(reply.get()), 1);
    // The answer repeats the request's own word, not the stored state: a request with 2 is
    // answered with 2 although data_state becomes 1.
    EXPECT_EQ(nwmngr_test::event_bytes(reply.get()), u32_payload(c.value));
    EXPECT_EQ(take_notifications(listener), c.sent);
    EXPECT_EQ(entity.priv().data_state, c.data_after);
    EXPECT_EQ(entity.priv().wifi_state, c.wifi);
    EXPECT_EQ(entity.priv().ps_state, c.ps_state);
    EXPECT_TRUE(take_all(requester).empty()) << "one answer only";
}

INSTANTIATE_TEST_SUITE_P(Rules, DataState, testing::ValuesIn(kDataCases),
                         [](const testing::TestParamInfo<data_case> &info) {
                             return info.param.name;
                         });

// Without ePDG the states follow and 806 is answered, but nobody is told.
TEST_F(PsregTest, WifiAndDataWithoutEpdgNotifyNobody) {
    // The operator, ps_state 0 and the inputs are ones that notify in the tables above, so the
    // missing ePDG support is what must keep the listener silent.
    EventLeakCheck leaks;
    set_device(wfc_operator::yes, epdg::unsupported);
    PeerTask listener(TASK_ID_PS_REG_LISTENER);
    PeerTask requester(kRequesterTask);
    RunningEntity entity;
    ASSERT_TRUE(entity.ok());

    entity.priv().ps_state = 0;
    send_to_entity(requester, EVENT_NWMNGR_SET_DATA_STATE, u32_payload(1));
    // Taking this answer now keeps it from being mistaken for the answer to the second request
    // below.
    ASSERT_NE(requester.wait_for(EVENT_NWMNGR_SET_DATA_STATE_RSP), nullptr);
    send_to_entity(requester, EVENT_WIFI_STATE_IND, wifi_payload(1));
    send_to_entity(requester, EVENT_NWMNGR_SET_DATA_STATE, u32_payload(0));
    ASSERT_NE(requester.wait_for(EVENT_NWMNGR_SET_DATA_STATE_RSP), nullptr);
    // The indication has no answer to wait for, so the test waits for rest before it reads the
    // states and counts the listener's events.
    wait_idle();
    EXPECT_EQ(entity.priv().wifi_state, 1);
    EXPECT_EQ(entity.priv().data_state, 0);
    EXPECT_EQ(listener.count(), 0u);
}

} // namespace
} // namespace psreg_test
