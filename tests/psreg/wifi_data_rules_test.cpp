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

// The full length is needed, because an indication of any other length is dropped. The filler is
// nonzero so that reading a wrong byte of a disconnect (byte 0 is 0) would show up as a connect.
std::vector<uint8_t> wifi_payload(uint8_t connected) {
    std::vector<uint8_t> payload(WIFI_STATE_IND_LEN, 0xA5); // bytes 1..224 are not read
    payload[0] = connected;
    return payload;
}

// One Wi-Fi indication, sent repeats times to an entity in the given state. An empty sent means
// that the listener must hear nothing, while wifi_after must hold even then.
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

std::ostream &operator<<(std::ostream &os, const wifi_case &c) {
    return os << c.name;
}

// A line is expected only for the Wi-Fi-calling operator, with data on and a ps_state other than 1
// or 5: 99 on connect, 98 on disconnect. The record carries the new Wi-Fi state, so going from 1
// to 0 at ps_state 2 gives {"+CGREG: 98", 2, 0}. The old Wi-Fi state is not compared: two connects
// in a row give 99 twice.
const wifi_case kWifiCases[] = {
    {"connects_unregistered_with_data",
     wfc_operator::yes,
     2,
     1,
     0,
     1,
     1,
     1,
     {{"+CGREG: 99", 2, 1}}},
    {"any_nonzero_byte_connects", wfc_operator::yes, 0, 1, 0, 0x80, 1, 1, {{"+CGREG: 99", 0, 1}}},
    {"disconnects_unregistered_with_data",
     wfc_operator::yes,
     2,
     1,
     1,
     0,
     1,
     0,
     {{"+CGREG: 98", 2, 0}}},
    {"repeated_indication_is_sent_again",
     wfc_operator::yes,
     2,
     1,
     0,
     1,
     2,
     1,
     {{"+CGREG: 99", 2, 1}, {"+CGREG: 99", 2, 1}}},
    {"before_any_code", wfc_operator::yes, -1, 1, 0, 1, 1, 1, {{"+CGREG: 99", -1, 1}}},
    {"registered_home", wfc_operator::yes, 1, 1, 0, 1, 1, 1, {}},
    {"registered_roaming", wfc_operator::yes, 5, 1, 1, 0, 1, 0, {}},
    {"data_off", wfc_operator::yes, 2, 0, 0, 1, 1, 1, {}},
    {"other_operator", wfc_operator::no, 2, 1, 0, 1, 1, 1, {}},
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

    entity.priv().ps_state = c.ps_state;
    entity.priv().data_state = c.data;
    entity.priv().wifi_state = c.wifi_before;
    // The indications are queued without waiting in between; take_notifications below waits for
    // idle and returns what came of them in order.
    for (int i = 0; i < c.repeats; i++)
        send_to_entity(wifi, EVENT_WIFI_STATE_IND, wifi_payload(c.byte0));

    // Has to come before the state checks, since its wait for idle is what makes the state words
    // final.
    EXPECT_EQ(take_notifications(listener), c.sent);
    EXPECT_EQ(entity.priv().wifi_state, c.wifi_after);
    EXPECT_EQ(entity.priv().ps_state, c.ps_state);
    EXPECT_EQ(entity.priv().data_state, c.data);
    EXPECT_EQ(wifi.count(), 0u) << "an indication gets no answer";
}

INSTANTIATE_TEST_SUITE_P(Rules, WifiState, testing::ValuesIn(kWifiCases),
                         [](const testing::TestParamInfo<wifi_case> &info) {
                             return info.param.name;
                         });

// One data switch request: value is the number sent in event 806, and data_after is the 0 or 1
// that it leaves in data_state.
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

// Unlike the Wi-Fi rows, these notify for either operator, and only when the switch really
// changes: 1 sent at data_state 1 gives nothing. Wi-Fi must be on and ps_state neither 1 nor 5.
// Turning data off at ps_state 2 gives {"+CGREG: 98", 2, 1}, where the last 1 is the Wi-Fi state,
// which a data change leaves alone.
const data_case kDataCases[] = {
    {"turned_on_over_wifi", wfc_operator::yes, 0, 1, 0, 1, 1, {{"+CGREG: 99", 0, 1}}},
    {"turned_on_over_wifi_any_operator", wfc_operator::no, 0, 1, 0, 1, 1, {{"+CGREG: 99", 0, 1}}},
    {"turned_on_with_value_2", wfc_operator::yes, -1, 1, 0, 2, 1, {{"+CGREG: 99", -1, 1}}},
    {"turned_off_over_wifi", wfc_operator::no, 2, 1, 1, 0, 0, {{"+CGREG: 98", 2, 1}}},
    {"already_on", wfc_operator::yes, 0, 1, 1, 1, 1, {}},
    {"already_off", wfc_operator::yes, 0, 1, 0, 0, 0, {}},
    {"turned_on_while_registered", wfc_operator::yes, 1, 1, 0, 1, 1, {}},
    {"turned_off_while_roaming", wfc_operator::yes, 5, 1, 1, 0, 0, {}},
    {"turned_on_without_wifi", wfc_operator::yes, 0, 0, 0, 1, 1, {}},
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

    // Taking the reply off the queue here is what lets the last check, an empty queue, stand for
    // exactly one answer.
    EventPtr reply = requester.wait_for(EVENT_NWMNGR_SET_DATA_STATE_RSP);
    ASSERT_NE(reply, nullptr) << "no event 807";
    EXPECT_EQ(tafe_event_is_reply(reply.get()), 1);
    // The answer repeats the request's bytes, not the stored state: for value 2 the reply holds 2
    // while data_state becomes 1.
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
    EventLeakCheck leaks;
    set_device(wfc_operator::yes, epdg::unsupported);
    PeerTask listener(TASK_ID_PS_REG_LISTENER);
    PeerTask requester(kRequesterTask);
    RunningEntity entity;
    ASSERT_TRUE(entity.ok());

    // Not registered, so that registration is not what keeps the listener from being told. The
    // order of the steps matters too: with ePDG, the Wi-Fi connect after data on would give 99,
    // and data off over that Wi-Fi would give 98.
    entity.priv().ps_state = 0;
    send_to_entity(requester, EVENT_NWMNGR_SET_DATA_STATE, u32_payload(1));
    ASSERT_NE(requester.wait_for(EVENT_NWMNGR_SET_DATA_STATE_RSP), nullptr);
    // An indication has no answer to wait for; the next request is queued behind it.
    send_to_entity(requester, EVENT_WIFI_STATE_IND, wifi_payload(1));
    send_to_entity(requester, EVENT_NWMNGR_SET_DATA_STATE, u32_payload(0));
    ASSERT_NE(requester.wait_for(EVENT_NWMNGR_SET_DATA_STATE_RSP), nullptr);
    // Lets the entity finish before the listener's count is read, as a late notification would
    // otherwise be missed.
    wait_idle();
    EXPECT_EQ(entity.priv().wifi_state, 1);
    EXPECT_EQ(entity.priv().data_state, 0);
    EXPECT_EQ(listener.count(), 0u);
}

} // namespace
} // namespace psreg_test
